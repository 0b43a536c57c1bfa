/*
 * These tests cover the frame codec that the hub link uses, driving it only through its public
 * calls. Byte chunks go into datain, which collects them in a ring of 131071 bytes. getdata then
 * hands out one frame per call, returning 1 while more follow, 0 for the last and -1 for none or
 * on error. A malformed stream clears the ring and sets LastError to -2 without raising OnError.
 * Further tests cover the connection states from connecteventin, the identify answer, and the
 * outbound builders, which produce nothing for a host above connection 1000. They also cover the
 * CAN conversion in both directions, which adds two trailing bytes for controller and line.
 */
#include "lib/hubclient/vyr4x_ovconnect.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vyr4 {
namespace {

// Wire bytes of a frame with the given fields; the checksum is computed unless `checksum` is
// given (then it is written as is).
std::string frame(std::uint16_t conid, std::uint8_t msgtype, std::uint8_t cltyp,
                  const std::string& payload, int checksum = -1) {
  // The header is start byte 0x01, a checksum byte, conid, type, client type and payload length,
  // with both 16-bit fields least significant byte first.
  std::string out;
  out += '\x01';
  out += '\0';
  out += static_cast<char>(conid & 0xFF);
  out += static_cast<char>(conid >> 8);
  out += static_cast<char>(msgtype);
  out += static_cast<char>(cltyp);
  out += static_cast<char>(payload.size() & 0xFF);
  out += static_cast<char>(payload.size() >> 8);
  out += payload;
  std::uint8_t sum = 0;
  // The checksum is the XOR of everything from byte 2 on, so kIdentifyRequest, which is frame(1,
  // 1, 254, ""), gets 0x01 ^ 0x00 ^ 0x01 ^ 0xFE ^ 0 ^ 0 = 0xFE.
  for (std::size_t i = 2; i < out.size(); ++i) sum ^= static_cast<std::uint8_t>(out[i]);
  out[1] = static_cast<char>(checksum >= 0 ? checksum : sum);
  return out;
}

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// A component with its events counted; the data handler drains frames as owners do (until
// getdata gives -1 or 0) when `drain` is set.
struct Probe {
  TVyr4xOvConnect ovcon;
  int dataEvents = 0;
  int connectionEvents = 0;
  int disconnectEvents = 0;
  int errorEvents = 0;
  bool drain = false;
  std::vector<vyr4csdatamsg> taken;
  std::vector<int> results;

  Probe() {
    ovcon.OnDataAvailable = [this](TVyr4xOvConnect&) {
      ++dataEvents;
      if (drain) takeAll();
    };
    ovcon.OnConnectionAvailable = [this](TVyr4xOvConnect&) { ++connectionEvents; };
    ovcon.OnDisconnected = [this](TVyr4xOvConnect&) { ++disconnectEvents; };
    ovcon.OnError = [this](TVyr4xOvConnect&) { ++errorEvents; };
  }
  // Records every getdata result, including the final -1 or 0, and keeps the message for 0 and 1;
  // it stops on anything but 1.
  void takeAll() {
    for (;;) {
      vyr4csdatamsg msg;
      int result = ovcon.getdata(msg);
      results.push_back(result);
      if (result >= 0) taken.push_back(msg);
      if (result != 1) return;
    }
  }
};

const std::string kIdentifyRequest = bytes({0x01, 0xFE, 0x01, 0x00, 0x01, 0xFE, 0x00, 0x00});

struct StreamCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<int> datain;   // result of each datain
  int dataEvents;            // OnDataAvailable calls in all
  int lastError;             // -1 untouched, -2 ring error
  std::vector<int> getdata;  // results of getdata calls made after the chunks, until -1 or 0
};

TEST(TVyr4xOvConnect, ByteStreamsGiveResultsEventsAndFrames) {
  const std::string text = frame(0, 3, 142, "sendok");
  const std::string can = frame(7, 5, 130, std::string(28, '\x11'));
  // datain returns 1 only for a bare identify request. Several frames in one chunk raise a single
  // event, and getdata reports how many remain. A bad start byte, a wrong checksum, types 0, 2, 12
  // and 15, conid above 1000, or a payload on an identify or end notice each clear the ring. An
  // error behind a good frame is found only when getdata reaches it.
  const std::vector<StreamCase> cases = {
      {"identify request", {kIdentifyRequest}, {1}, 1, -1, {0}},
      {"identify with payload", {frame(1, 1, 254, "x")}, {0}, 0, -2, {-1}},
      {"frame split over two chunks", {text.substr(0, 5), text.substr(5)}, {0, 0}, 1, -1, {0}},
      {"header split", {text.substr(0, 7), text.substr(7)}, {0, 0}, 1, -1, {0}},
      {"two frames in one chunk", {text + can}, {0}, 1, -1, {1, 0}},
      {"frame and a half", {text + can.substr(0, 12)}, {0}, 1, -1, {0}},
      {"wrong checksum", {frame(0, 3, 14, "abc", 0x55)}, {0}, 0, -2, {-1}},
      {"host missing (type 2)", {frame(3, 2, 28, "")}, {0}, 0, -2, {-1}},
      {"end notice (type 4)", {frame(3, 4, 157, "")}, {0}, 1, -1, {0}},
      {"end notice with payload", {frame(3, 4, 157, "x")}, {0}, 0, -2, {-1}},
      {"type 12", {frame(3, 12, 28, "")}, {0}, 0, -2, {-1}},
      {"type 0", {frame(3, 0, 28, "")}, {0}, 0, -2, {-1}},
      {"type 15 fails on the header alone",
       {frame(0, 15, 1, "abcdef").substr(0, 8)},
       {0},
       0,
       -2,
       {-1}},
      {"conid 1001", {frame(1001, 3, 1, "a")}, {0}, 0, -2, {-1}},
      {"conid 1000", {frame(1000, 3, 1, "a")}, {0}, 1, -1, {0}},
      {"every accepted type",
       {frame(0, 3, 1, "") + frame(0, 5, 1, "") + frame(0, 6, 1, "") + frame(0, 7, 1, "") +
        frame(0, 8, 1, "") + frame(0, 9, 1, "") + frame(0, 10, 1, "") + frame(0, 11, 1, "") +
        frame(0, 13, 1, "") + frame(0, 14, 1, "")},
       {0},
       1,
       -1,
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
      {"bad start byte", {bytes({0x02}) + text}, {0}, 0, -2, {-1}},
      {"one bad start byte is an error at once", {bytes({0x00})}, {0}, 0, -2, {-1}},
      {"stream resynchronises on the next chunk", {bytes({0x07, 0x01}), text}, {0, 0}, 1, -2, {0}},
      {"empty chunk on an empty ring", {""}, {0}, 0, -1, {-1}},
      {"good frame then a bad one: the error is found by getdata",
       {text + frame(0, 2, 1, "")},
       {0},
       1,
       -2,
       {1, -1}},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    Probe probe;
    std::vector<int> datain;
    // Results are collected per chunk, because a split frame gives 0 for both halves and raises
    // its event only on the second.
    for (const std::string& chunk : c.chunks) datain.push_back(probe.ovcon.datain(chunk));
    EXPECT_EQ(datain, c.datain);
    EXPECT_EQ(probe.dataEvents, c.dataEvents);
    // Frames are taken after all chunks, whether or not an event was raised.
    probe.takeAll();
    EXPECT_EQ(probe.results, c.getdata);
    EXPECT_EQ(probe.ovcon.LastError(), c.lastError);
    EXPECT_EQ(probe.ovcon.LastErrorText,
              c.lastError == -2 ? u"In-Buffer-Error -> Buffer cleared!" : u"ok");
    EXPECT_EQ(probe.errorEvents, 0);  // ring errors never raise OnError
    if (c.lastError == -2) {
      // A ring error always leaves the buffer empty, so the next chunk is read from a fresh start.
      EXPECT_EQ(probe.ovcon.getbuffersize(), 0);
    }
  }
}

TEST(TVyr4xOvConnect, IdentifyRequestLeadsToTheIdentifiedState) {
  Probe probe;
  probe.ovcon.ClTyp = 28;
  probe.ovcon.connecteventin(1);
  // States 1 and 2 alone raise no connection event.
  probe.ovcon.connecteventin(2);
  EXPECT_EQ(probe.connectionEvents, 0);
  ASSERT_EQ(probe.ovcon.datain(kIdentifyRequest), 1);
  vyr4csdatamsg msg;
  ASSERT_EQ(probe.ovcon.getdata(msg), 0);
  EXPECT_EQ(msg.msgtype, 1);
  EXPECT_EQ(msg.conid, 1);
  EXPECT_EQ(msg.cltyp, 254);
  // For ClTyp 28 the answer carries type 1 and client type 0x1C, with checksum 0x01 ^ 0x1C = 0x1D.
  EXPECT_EQ(probe.ovcon.AnswerIdent(), bytes({0x01, 0x1D, 0x00, 0x00, 0x01, 0x1C, 0x00, 0x00}));
  probe.ovcon.connecteventin(3);
  EXPECT_EQ(probe.ovcon.Connected(), 3);
  EXPECT_EQ(probe.connectionEvents, 1);
  probe.ovcon.connecteventin(0);
  EXPECT_EQ(probe.disconnectEvents, 1);

  probe.ovcon.LastErrorText = u"Connection refused";
  // Unlike ring errors, SetError raises OnError and stores the code given.
  probe.ovcon.SetError(111);
  EXPECT_EQ(probe.errorEvents, 1);
  EXPECT_EQ(probe.ovcon.LastError(), 111);
}

TEST(TVyr4xOvConnect, BytesOfAPreviousLinkDoNotSwallowTheNextIdentifyRequest) {
  for (int state : {0, 1}) {
    Probe probe;
    // The old link ended in the middle of a frame.
    EXPECT_EQ(probe.ovcon.datain(frame(0, 3, 1, std::string(100, 'a')).substr(0, 20)), 0);
    // State 0 or 1 drops the cut-off bytes, so the following identify request is recognised
    // instead of being taken as the rest of the old frame.
    probe.ovcon.connecteventin(state);
    if (state == 0) probe.ovcon.connecteventin(1);
    EXPECT_EQ(probe.ovcon.getbuffersize(), 0);
    EXPECT_EQ(probe.ovcon.datain(kIdentifyRequest), 1) << state;
  }
  // States 2 and 3 keep what the ring holds.
  Probe probe;
  probe.ovcon.datain(kIdentifyRequest.substr(0, 4));
  probe.ovcon.connecteventin(2);
  probe.ovcon.connecteventin(3);
  // The first four bytes survive states 2 and 3, so the remaining four complete the request.
  EXPECT_EQ(probe.ovcon.datain(kIdentifyRequest.substr(4)), 1);
}

TEST(TVyr4xOvConnect, RingTakesAtMost131071Bytes) {
  // Two complete frames of 65543 and 65528 bytes: 131071 bytes in all.
  const std::string big =
      frame(0, 3, 1, std::string(65535, 'x')) + frame(0, 11, 1, std::string(65520, 'y'));
  // 8 + 65535 = 65543 and 8 + 65520 = 65528, which add up to the full capacity.
  ASSERT_EQ(big.size(), 131071u);
  {
    Probe probe;
    EXPECT_EQ(probe.ovcon.dataincapacity(), 131071u);
    EXPECT_EQ(probe.ovcon.datain(big), 0);
    EXPECT_EQ(probe.ovcon.getbuffersize(), 131071);
    EXPECT_EQ(probe.ovcon.dataincapacity(), 0u);
    EXPECT_EQ(probe.ovcon.LastError(), -1);
    probe.takeAll();
    EXPECT_EQ(probe.results, (std::vector<int>{1, 0}));
    EXPECT_EQ(probe.taken[1].data, std::string(65520, 'y'));
  }
  {
    // One byte more would fill the ring exactly: dropped, and the ring emptied.
    Probe probe;
    probe.ovcon.datain(kIdentifyRequest.substr(0, 1));
    EXPECT_EQ(probe.ovcon.dataincapacity(), 131070u);
    // With one byte already held, 131070 bytes are free, so the 131071-byte chunk is refused whole
    // and the ring is emptied.
    EXPECT_EQ(probe.ovcon.datain(big), 0);
    EXPECT_EQ(probe.ovcon.getbuffersize(), 0);
    EXPECT_EQ(probe.ovcon.LastError(), -2);
    EXPECT_EQ(probe.errorEvents, 0);
  }
}

TEST(TVyr4xOvConnect, FramesCutAtAnyPointComeOutWhole) {
  std::vector<std::string> frames = {frame(0, 3, 142, "sendok"),
                                     frame(12, 5, 130, std::string(30, '\x05')),
                                     frame(0, 6, 1, ""),
                                     frame(999, 7, 134, std::string(132, '\x07')),
                                     frame(0, 11, 14, "get=custdir;"),
                                     kIdentifyRequest,
                                     frame(1000, 9, 134, std::string(394, '\x09'))};
  std::string stream;
  for (const auto& f : frames) stream += f;

  auto expectWhole = [&](const Probe& probe) {
    ASSERT_EQ(probe.taken.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      std::string back;
      // append_hub_frame rebuilds the wire bytes from a message, so conid, type, client type,
      // payload and checksum must all survive.
      ASSERT_TRUE(append_hub_frame(back, probe.taken[i]));
      EXPECT_EQ(back, frames[i]) << i;
    }
    EXPECT_EQ(probe.ovcon.LastError(), -1);
  };

  // One component for the whole sweep: the ring's indexes wrap many times on the way.
  Probe probe;
  probe.drain = true;
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    probe.taken.clear();
    // At cut 0 the first call gets an empty chunk, which on an empty ring returns 0 with no event.
    probe.ovcon.datain(stream.substr(0, cut));
    probe.ovcon.datain(stream.substr(cut));
    expectWhole(probe);
  }
  // A fixed seed keeps the random chunk sizes, from 1 to 97 bytes, the same on every run.
  std::mt19937 random(12345);
  for (int round = 0; round < 200; ++round) {
    probe.taken.clear();
    for (std::size_t at = 0; at < stream.size();) {
      std::size_t size = std::uniform_int_distribution<std::size_t>(1, 97)(random);
      probe.ovcon.datain(stream.substr(at, size));
      at += size;
    }
    expectWhole(probe);
  }
}

TEST(TVyr4xOvConnect, CanFramesRoundTripWithTheirExtraBytes) {
  TVyr4xOvConnect sender;
  sender.ClTyp = 2;
  sender.IsServer = true;
  sender.ConID = 17;
  canmsg40_stuct frame30;
  frame30.setLength(30);
  frame30.setCommand(0x44);
  for (int i = 26; i < 30; ++i)
    frame30.b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  frame30.setChecksum(calccanchecksum(frame30));
  frame30.setController(9);
  frame30.setLine(2);
  const canmsg40_stuct before = frame30;

  // Sent as type 5 with client type 130, the high bit set because the sender is a server (compare
  // 0x9D for ClTyp 29 below).
  std::string wire = sender.CANout(frame30);
  EXPECT_TRUE(frame30.b == before.b);  // the caller's frame is unchanged
  ASSERT_EQ(wire.size(), 8u + 32u);
  EXPECT_EQ(wire.substr(2, 6), bytes({17, 0, 5, 130, 32, 0}));
  EXPECT_EQ(static_cast<std::uint8_t>(wire[8]), 32);  // length field + 2
  EXPECT_EQ(static_cast<std::uint8_t>(wire[9]), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(wire[10]), 0x80);
  EXPECT_EQ(wire.substr(38), bytes({9, 2}));

  TVyr4xOvConnect receiver;
  receiver.datain(wire);
  vyr4csdatamsg msg;
  ASSERT_EQ(receiver.getdata(msg), 0);
  // The receiver restores length 30 and kind 0 and moves the trailing bytes back into controller
  // and line.
  EXPECT_EQ(receiver.canmsg.length(), 30);
  EXPECT_EQ(receiver.canmsg.kind(), 0);
  EXPECT_EQ(receiver.canmsg.controller(), 9);
  EXPECT_EQ(receiver.canmsg.line(), 2);
  EXPECT_TRUE(std::equal(receiver.canmsg.b.begin() + 3, receiver.canmsg.b.begin() + 30,
                         before.b.begin() + 3));

  // A frame of another kind goes with its header unchanged.
  canmsg40_stuct marked = before;
  marked.setKind(0x80);
  marked.setLength(28);
  std::string markedWire = sender.CANout(marked);
  // Marked frames still get the two extra bytes, but their length field stays 28.
  EXPECT_EQ(markedWire.size(), 8u + 30u);
  EXPECT_EQ(static_cast<std::uint8_t>(markedWire[8]), 28);

  // No room for the extra bytes in a payload: nothing to send.
  canmsg40_stuct huge;
  huge.setLength(65534);
  // 65534 + 2 would not fit a 16-bit payload length.
  EXPECT_EQ(sender.CANout(huge), "");
}

TEST(TVyr4xOvConnect, Csmsg2CanRefusesMarkedPayloadsThatDoNotCarryTheirLength) {
  auto payload = [](std::size_t size, std::uint8_t kind, std::uint16_t length) {
    std::string p(size, '\x33');
    if (size > 0) p[0] = static_cast<char>(length & 0xFF);
    if (size > 1) p[1] = static_cast<char>(length >> 8);
    if (size > 2) p[2] = static_cast<char>(kind);
    return p;
  };
  struct Case {
    const char* name;
    std::string data;
    bool ok;
    std::uint16_t length;  // canmsg length afterwards
  };
  // A marked payload needs at least 28 bytes and a length field equal to its size, and comes out
  // two bytes shorter (28 gives 26); a length field of 1 would go below zero when reduced by two.
  const std::vector<Case> cases = {
      {"marked, 28 bytes, own length", payload(28, 0x80, 28), true, 26},
      {"marked, 27 bytes", payload(27, 0x80, 27), false, 0},
      {"marked, 3 bytes", payload(3, 0x80, 3), false, 0},
      {"marked, length field differs", payload(40, 0x80, 30), false, 0},
      {"marked, length field 1 (would wrap)", payload(40, 0x80, 1), false, 0},
      {"plain frame copied as it is", payload(30, 0x00, 30), true, 30},
      {"two bytes, no kind byte", payload(2, 0x80, 2), true, 2},
      {"empty", "", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVyr4xOvConnect ovcon;
    ovcon.canmsg.b[100] = 0x77;
    vyr4csdatamsg msg;
    msg.msgtype = 5;
    msg.data = c.data;
    msg.datalen = static_cast<std::uint16_t>(c.data.size());
    EXPECT_EQ(ovcon.csmsg2CAN(msg), c.ok);
    EXPECT_EQ(ovcon.canmsg.length(), c.length);
    // canmsg is cleared before each conversion, even one that is refused.
    EXPECT_EQ(ovcon.canmsg.b[100], 0);  // cleared in every case
    if (c.ok && c.data.size() == 28) {
      // The trailing byte of a marked payload becomes the line, here the filler 0x33.
      EXPECT_EQ(ovcon.canmsg.line(), 0x33);
    }
  }
}

TEST(TVyr4xOvConnect, AShortFrameAfterALongOneLeavesZerosBehindItsLength) {
  TVyr4xOvConnect ovcon;
  vyr4csdatamsg msg;
  msg.msgtype = 5;
  std::string marked(40, '\x5A');
  marked[0] = 40;
  marked[1] = 0;
  marked[2] = static_cast<char>(0x80);
  marked[38] = 7;  // controller
  marked[39] = 1;  // line
  msg.data = marked;
  msg.datalen = 40;
  ASSERT_TRUE(ovcon.csmsg2CAN(msg));
  ASSERT_EQ(ovcon.canmsg.length(), 38);
  std::string plain(28, '\x11');
  plain[0] = 28;
  plain[1] = 0;
  plain[2] = 0;
  msg.data = plain;
  msg.datalen = 28;
  ASSERT_TRUE(ovcon.csmsg2CAN(msg));
  EXPECT_EQ(ovcon.canmsg.length(), 28);
  // Clearing before the copy keeps the 40-byte frame's bytes, controller and line from showing
  // behind the shorter one.
  for (std::size_t i = 28; i < 64; ++i) EXPECT_EQ(ovcon.canmsg.b[i], 0) << i;
  EXPECT_EQ(ovcon.canmsg.controller(), 0);
  EXPECT_EQ(ovcon.canmsg.line(), 0);
}

TEST(TVyr4xOvConnect, FramesCarryTheSenderAndHostsAboveConnection1000SendNothing) {
  TVyr4xOvConnect host;
  host.ClTyp = 29;
  host.IsServer = true;
  host.ConID = 5;
  EXPECT_EQ(host.dataout("sendok"),
            bytes({0x01, 0x85, 0x05, 0x00, 0x03, 0x9D, 0x06, 0x00}) + "sendok");
  // The identify answer always carries conid 0, so its checksum is 0x01 ^ 0x9D = 0x9C.
  EXPECT_EQ(host.AnswerIdent(), bytes({0x01, 0x9C, 0x00, 0x00, 0x01, 0x9D, 0x00, 0x00}));
  host.ConID = 1000;
  // 1000 = 0x03E8 still sends, least significant byte first.
  EXPECT_EQ(host.typeout(11, "a").substr(2, 2), bytes({0xE8, 0x03}));
  host.ConID = 1001;
  EXPECT_EQ(host.dataout("sendok"), "");
  vyr4xstatus_stuct status;
  status.set_u8(0, 1);
  status.set_usedlen(132);
  EXPECT_EQ(host.statusout(status), "");
  EXPECT_EQ(host.slotout(vyr4xslotinfo_stuct{}), "");
  EXPECT_EQ(host.AnswerIdent().size(), 8u);  // the identify answer addresses nobody

  TVyr4xOvConnect client;
  client.ClTyp = 28;
  client.ConID = 1001;
  // A client with ConID 1001 still sends, with conid 0, so the checksum differs from the host's by
  // removing 0x05 and 0x9D and adding 0x1C.
  EXPECT_EQ(client.dataout("sendok").substr(0, 8),
            bytes({0x01, 0x85 ^ 0x05 ^ 0x9D ^ 0x1C, 0x00, 0x00, 0x03, 0x1C, 0x06, 0x00}));

  host.ConID = 3;
  std::string wire = host.statusout(status);
  // The payload is as long as the status's used length, 132 bytes.
  ASSERT_EQ(wire.size(), 8u + 132u);
  TVyr4xOvConnect receiver;
  receiver.datain(wire);
  vyr4csdatamsg msg;
  ASSERT_EQ(receiver.getdata(msg), 0);
  vyr4xstatus_stuct back;
  back.set_u8(200, 0xAB);
  EXPECT_TRUE(receiver.csmsg2stat(msg, back));
  EXPECT_EQ(back.usedlen(), 132);
  // Only the used length is copied back, so byte 200 keeps 0xAB.
  EXPECT_EQ(back.u8(200), 0xAB);
  // A status frame is refused as slot info.
  EXPECT_FALSE(receiver.csmsg2slot(msg, *std::make_unique<vyr4xslotinfo_stuct>()));
}

}  // namespace
}  // namespace vyr4
