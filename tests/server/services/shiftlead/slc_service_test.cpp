// The shift-lead configuration service against a fake hub link, a manual clock and a real
// customer folder: chunks, size and checksum replies, their pacing, uploads and the refresh.
#include "server/services/shiftlead/slc_service.h"

#include <gtest/gtest.h>

#include "lib/text/crc16.h"
#include "server/services/shiftlead/slc_command.h"
#include "tests/fixtures/fake_connection_ends.h"
#include "tests/fixtures/fake_forwarders.h"
#include "tests/fixtures/fake_service_link.h"
#include "tests/fixtures/no_disk_space.h"
#include "tests/server/core/settings/temp_folder.h"

namespace vyr4::test {
namespace {

using settings_test::ReadBytes;
using settings_test::TempFolder;
using settings_test::WriteBytes;

// Byte i is (7*i + seed) mod 256, so seed 0 gives 0, 7, 14, ... and a different seed gives
// different content of the same size.
std::string Bytes(std::size_t size, int seed = 0) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 256);
  return bytes;
}

// "0x" plus eight uppercase hex digits fill ten characters plus the terminator; for example, 500
// becomes 0x000001F4.
std::string Hex8(std::uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

class SlcServiceTest : public ::testing::Test {
 protected:
  SlcServiceTest() {
    forwarders.remoteHost[5] = "127.0.0.5";
    HubServiceDeps deps;
    // The service asks this for its settings. The customer folder is the temporary folder, so
    // every file the service reads or writes lives there.
    deps.settings = [this] {
      OvanoProperties p;
      p.vyr4port = 6162;
      p.CustomerDir = folder.text();
      return p;
    };
    deps.clock = &clock;
    // The factory is handed the address of link, and the tests touch link only after Init and
    // RunPosted.
    deps.link = FakeServiceLink::Factory(&link);
    deps.log = [this](const std::u16string& line) { log.push_back(uni2utf(line)); };
    deps.ends = &ends;
    service = std::make_unique<TVyr4OvanoSLCSrv>(forwarders, deps);
  }

  std::filesystem::path File() const { return folder.path() / "Vyr4ShiftLeadApp_config.ini"; }
  std::filesystem::path Backup() const { return folder.path() / "Vyr4ShiftLeadApp_config.ini.bak"; }
  // Serves `bytes` from the customer's file and brings the link up.
  void Serve(const std::string& bytes) {
    // Written before Start so that Init reads it as the served data.
    WriteBytes(File(), bytes);
    Start();
  }
  void Start() {
    // Calling Start again makes Init read the file anew; several tests use this to check what a
    // restart serves.
    EXPECT_EQ(service->Init(), 0);
    service->RunPosted();
    link->Up();
    // Cleared so that the identification and subscription frames sent on Up do not appear in
    // Sent().
    link->sent.clear();
  }
  void Text(std::uint16_t conid, const std::string& text) {
    // Requests arrive as text frames of client type 11, and SendOk(11) acknowledges with the same
    // type.
    link->DeliverFrame(conid, hubmsg::kText, 11, text);
  }
  // The replies sent since the last call as "conid:text".
  std::vector<std::string> Sent() {
    // Every reply must be a text frame of client type 139; each is listed as "conid:text".
    std::vector<std::string> out;
    for (const auto& f : link->sent) {
      EXPECT_EQ(f.msgtype, hubmsg::kText);
      EXPECT_EQ(f.cltyp, 139);
      out.push_back(std::to_string(f.conid) + ":" + f.data);
    }
    link->sent.clear();
    return out;
  }
  // Turns and acknowledgements until nothing more is sent.
  std::vector<std::string> SendAll() {
    // Each batch is acknowledged and followed by another Turn, until a Turn sends nothing.
    std::vector<std::string> all;
    service->Turn();
    for (auto more = Sent(); !more.empty(); more = Sent()) {
      all.insert(all.end(), more.begin(), more.end());
      link->SendOk(11);
      service->Turn();
    }
    return all;
  }
  void Upload(std::uint16_t conid, const std::string& bytes, std::size_t part) {
    // The total size comes first, then parts of at most part bytes tagged with their offset. For
    // example, 300 bytes in parts of 100 go to 0x00000000, 0x00000064 and 0x000000C8.
    Text(conid, "SLCDataStart=" + std::to_string(bytes.size()) + ";");
    for (std::size_t at = 0; at < bytes.size(); at += part)
      Text(conid, "SLCDataPos=" + Hex8(static_cast<std::uint32_t>(at)) +
                      ";SLCData=" + bytes.substr(at, part) + ";");
  }
  void End(std::uint16_t conid, std::uint32_t checksum) {
    // The checksum is written in decimal.
    Text(conid, "SLCDataEnd=" + std::to_string(checksum) + ";");
  }
  using V = std::vector<std::string>;

  TempFolder folder;
  ManualClock clock{46000.0, 1000};
  FakeForwarders forwarders;
  FakeServiceLink* link = nullptr;
  std::vector<std::string> log;
  FakeConnectionEnds ends;
  std::unique_ptr<TVyr4OvanoSLCSrv> service;
};

// Up sends the identification as client type 139, then subscribes to "G", and logs one line.
TEST_F(SlcServiceTest, IdentifiesAsHostOfShiftLeadClientsAndSubscribesToG) {
  EXPECT_EQ(service->Init(), 0);
  service->RunPosted();
  link->Up();
  ASSERT_EQ(link->sent.size(), 2u);
  EXPECT_EQ(link->sent[0].cltyp, 139);
  EXPECT_EQ(link->sent[1].msgtype, hubmsg::kSubscribe);
  EXPECT_EQ(link->sent[1].data, "G");
  EXPECT_EQ(log, V{"SLC_Server Connection Available"});
}

// With 120 bytes served, start 100 with count 50 is answered with bytes 100 to 119, while the
// reply still names count 0x32.
TEST_F(SlcServiceTest, ChunkRequestsAnswerTheBytesThatExist) {
  const std::string served = Bytes(120);
  Serve(served);
  Text(5, "SLCgetdata=1;start=100;count=50;");
  EXPECT_EQ(SendAll(), (V{"5:SLCdatatstart=0x00000064;SLCdatacount=0x00000032;SLCdata=" +
                          served.substr(100) + ";"}));
  // Start and count may be written in hex with "0x" or "$", so $78 asks for all 120 bytes.
  Text(5, "SLCgetdata=1;start=0x0;count=$78;");
  EXPECT_EQ(SendAll(),
            (V{"5:SLCdatatstart=0x00000000;SLCdatacount=0x00000078;SLCdata=" + served + ";"}))
      << "a count equal to the size reads the whole file";
  // Each of these is refused with no reply: a start at or past the size, a count above the size, a
  // negative start, getdata other than 1, an unknown key, and a missing count.
  for (const char* refused : {"SLCgetdata=1;start=120;count=1;", "SLCgetdata=1;start=0;count=121;",
                              "SLCgetdata=1;start=-1;count=1;", "SLCgetdata=0;start=0;count=1;",
                              "SLCgetdata=1;begin=0;count=1;", "SLCgetdata=1;start=0;"}) {
    Text(5, refused);
    EXPECT_EQ(SendAll(), V{}) << refused;
  }
}

TEST_F(SlcServiceTest, ChunksAreAtMost16384BytesAndAOneByteFileIsReadable) {
  Serve(Bytes(20000));
  // 16385 is one over the chunk limit, so there is no reply.
  Text(5, "SLCgetdata=1;start=0;count=16385;");
  EXPECT_EQ(SendAll(), V{});
  // 19000 is 0x4A38. A 20000-byte file has only 1000 bytes past it, so the reply is the empty-data
  // reply plus 1000 bytes.
  Text(5, "SLCgetdata=1;start=19000;count=16384;");
  const V sent = SendAll();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(
      sent[0].size(),
      std::string("5:SLCdatatstart=0x00004A38;SLCdatacount=0x00004000;SLCdata=;").size() + 1000);

  // Start reads the one-byte file anew.
  WriteBytes(File(), "x");
  Start();
  Text(5, "SLCgetdata=1;start=0;count=1;");
  EXPECT_EQ(SendAll(), (V{"5:SLCdatatstart=0x00000000;SLCdatacount=0x00000001;SLCdata=x;"}));
}

// Connection 9 asks twice for the checksum and once for the size; connection 3 asks once for the
// size, with an empty value.
TEST_F(SlcServiceTest, OneReplyPerConnectionInFlightOneAtATimeUntilSendOkOr1000Ms) {
  const std::string served = Bytes(120);
  Serve(served);
  // The checksum reply is CRC16_CCITT_KERMIT of the served bytes, in decimal.
  const std::string crc = std::to_string(CRC16_CCITT_KERMIT(served));
  Text(9, "SLCchecksum");
  Text(9, "SLCchecksum");
  Text(9, "SLCdatasize");
  Text(3, "SLCdatasize=;");
  service->Turn();
  EXPECT_EQ(Sent(), (V{"3:SLCdatasize=120;"})) << "lowest connection first";
  // While a reply is in flight, nothing more goes out until an acknowledgement arrives or more
  // than 1000 ms pass; 1001 ms lets 9's first checksum go.
  service->Turn();
  EXPECT_EQ(Sent(), V{}) << "one in flight";
  clock.advanceMs(1001);
  service->Turn();
  EXPECT_EQ(Sent(), (V{"9:SLCchecksum=" + crc + ";"}));
  link->SendOk(11);
  EXPECT_EQ(Sent(), V{}) << "the second checksum request was dropped, the size request too";
  // 9's later requests were dropped while its first one waited. A new request after the
  // acknowledgement is answered on the next Turn.
  Text(9, "SLCdatasize");
  link->SendOk(11);
  service->Turn();
  EXPECT_EQ(Sent(), (V{"9:SLCdatasize=120;"}));
}

TEST_F(SlcServiceTest, AWaitingReplyAndAnUploadEndWithTheirConnection) {
  const std::string served = Bytes(10);
  Serve(served);
  Text(3, "SLCdatasize");
  service->Turn();
  EXPECT_EQ(Sent(), (V{"3:SLCdatasize=10;"}));
  Text(9, "SLCdatasize");  // waits behind the reply in flight
  const std::string upload = Bytes(6, 1);
  Upload(9, upload, 6);
  // Connection 9 ends in the middle of its upload, which drops both its waiting reply and the
  // upload.
  ends.End(9, service->component().datainbytes());
  link->SendOk(11);
  EXPECT_EQ(SendAll(), V{});
  // The next connection with number 9 cannot end the upload of the one before.
  End(9, CRC16_CCITT_KERMIT(upload));
  // A later connection reuses the number 9, yet its end finds no upload, so the file and the
  // served data stay as they were.
  EXPECT_EQ(SendAll(), V{});
  EXPECT_EQ(ReadBytes(File()), served);
  EXPECT_EQ(service->config().served(), served);
}

TEST_F(SlcServiceTest, RepliesWaitForTheLink) {
  Serve(Bytes(10));
  // With the link closed, the reply stays queued. Once the clock has moved on, a Turn and Up bring
  // the link back, and the queued reply goes out.
  link->PeerClose();
  service->RunPosted();
  Text(4, "SLCdatasize");
  service->Turn();
  EXPECT_EQ(Sent(), V{});
  clock.advanceMs(4401);
  service->Turn();
  link->Up();
  // Cleared to drop the frames sent on the new Up.
  link->sent.clear();
  EXPECT_EQ(SendAll(), (V{"4:SLCdatasize=10;"}));
}

TEST_F(SlcServiceTest, AnUploadWithTheRightChecksumIsWrittenKeptAsBackupAndServed) {
  const std::string old = Bytes(120);
  Serve(old);
  const std::string fresh = Bytes(1000, 3);
  forwarders.remoteHost[7] = "10.1.2.3";
  Text(7, "SLCDataStart=1000;");
  Text(7, "SLCDataPos=0x00000000;SLCData=" + fresh.substr(0, 500) + ";");
  // The second part starts at 0x1F4, which is 500. "EXTRA" lies past the announced 1000 bytes and
  // is not stored.
  Text(7, "SLCDataPos=0x000001F4;SLCData=" + fresh.substr(500) + "EXTRA;");
  Text(7, "SLCDataEnd=" + std::to_string(CRC16_CCITT_KERMIT(fresh)) + ";");
  // With the right checksum, the file is replaced at once, without a Turn, and the old content
  // moves to the backup.
  EXPECT_EQ(ReadBytes(File()), fresh);
  EXPECT_EQ(ReadBytes(Backup()), old);
  const std::string crc = std::to_string(CRC16_CCITT_KERMIT(fresh));
  EXPECT_EQ(log.back(), "Change;SLCSrv;con=7;addr=10.1.2.3;size=1000;crc=" + crc + ";");
  // Replies go out in connection order, each with the new size or checksum.
  Text(7, "SLCdatasize");
  Text(8, "SLCchecksum");
  EXPECT_EQ(SendAll(), (V{"7:SLCdatasize=1000;", "8:SLCchecksum=" + crc + ";"}));
  EXPECT_FALSE(service->config().uploading());

  // The next upload keeps the one generation before it.
  const std::string third = "third;";
  // A third upload overwrites the backup with the previous content, so only one generation is
  // kept.
  Upload(7, third, 100);
  End(7, CRC16_CCITT_KERMIT(third));
  EXPECT_EQ(ReadBytes(File()), third);
  EXPECT_EQ(ReadBytes(Backup()), fresh);
}

TEST_F(SlcServiceTest, FailedUploadsLeaveFileAndServedDataAlone) {
  const std::string old = Bytes(120);
  Serve(old);
  const std::string fresh = Bytes(300, 1);
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  // Every case ends without storing anything; "above 4 MiB" is 4194305 bytes, one byte over.
  const Case cases[] = {
      {"wrong checksum", [&] { Upload(5, fresh, 100), End(5, CRC16_CCITT_KERMIT(fresh) ^ 1); }},
      {"pause over 1000 ms",
       [&] {
         Upload(5, fresh, 100);
         clock.advanceMs(1001);
         service->Turn();
         End(5, CRC16_CCITT_KERMIT(fresh));
       }},
      {"end from another connection",
       [&] { Upload(5, fresh, 100), End(6, CRC16_CCITT_KERMIT(fresh)); }},
      {"parts from another connection",
       [&] {
         Text(5, "SLCDataStart=300;");
         Text(6, "SLCDataPos=0x00000000;SLCData=" + fresh + ";");
         End(5, CRC16_CCITT_KERMIT(fresh));
       }},
      {"size 0", [&] { Text(5, "SLCDataStart=0;"), End(5, 0); }},
      {"size above 4 MiB",
       [&] {
         Text(5, "SLCDataStart=4194305;");
         End(5, 0);
       }},
  };
  for (const Case& c : cases) {
    c.run();
    EXPECT_EQ(ReadBytes(File()), old) << c.what;
    EXPECT_FALSE(std::filesystem::exists(Backup())) << c.what;
    EXPECT_EQ(service->config().served(), old) << c.what;
    EXPECT_EQ(service->config().checksum(), CRC16_CCITT_KERMIT(old)) << c.what;
    // More than 1000 ms and a Turn let any unfinished upload from this case expire before the next
    // case begins.
    clock.advanceMs(1001);
    service->Turn();
  }
}

// A full disk: no change line, the old data still served, the operator told once; the client's
// repeated end after space returns writes the upload.
TEST_F(SlcServiceTest, AnUploadOnAFullDiskWaitsForTheRepeatedEnd) {
  const std::string old = Bytes(120);
  Serve(old);
  const std::string fresh = Bytes(300, 1);
  // Counts the memo lines that tell the operator the configuration could not be saved.
  const auto told = [this] {
    std::size_t n = 0;
    for (const std::u16string& line : forwarders.memoLines())
      n += line.find(u"configuration could not be saved") != std::u16string::npos;
    return n;
  };
  Upload(5, fresh, 100);
  {
    // Writes fail only while this object lives. Both ends inside this scope fail, and the operator
    // is told only once.
    NoDiskSpace full;
    End(5, CRC16_CCITT_KERMIT(fresh));
    End(5, CRC16_CCITT_KERMIT(fresh));
    EXPECT_EQ(ReadBytes(File()), old);
    EXPECT_EQ(service->config().served(), old);
    EXPECT_EQ(told(), 1u);
    for (const std::string& line : log) EXPECT_EQ(line.find("Change;SLCSrv"), std::string::npos);
  }
  // Outside the scope, the same checksum sent again completes the upload from the parts already
  // received.
  End(5, CRC16_CCITT_KERMIT(fresh));
  EXPECT_EQ(ReadBytes(File()), fresh);
  EXPECT_EQ(service->config().served(), fresh);
  EXPECT_EQ(log.back(), "SLC_Srv shift-lead configuration saved again");
}

// A configuration file far beyond any configuration is not read; the next upload keeps it
// aside whole in "damaged" instead of copying it into the backup.
TEST_F(SlcServiceTest, AHugeFileIsNeverReadAndKeptAsideByTheNextUpload) {
  WriteBytes(File(), "x");
  // A 3 GiB file, made by resizing without writing its bytes.
  std::filesystem::resize_file(File(), std::uintmax_t{3} << 30);
  Start();
  // The file is too big to read, so nothing is served.
  EXPECT_EQ(service->config().served(), "");
  const std::string fresh = Bytes(300, 1);
  Upload(5, fresh, 100);
  End(5, CRC16_CCITT_KERMIT(fresh));
  EXPECT_EQ(ReadBytes(File()), fresh);
  EXPECT_FALSE(std::filesystem::exists(Backup()));
  // The old file is moved whole into "damaged", as its unchanged size shows, instead of into the
  // backup.
  EXPECT_EQ(std::filesystem::file_size(folder.path() / "damaged" / "Vyr4ShiftLeadApp_config.ini"),
            std::uintmax_t{3} << 30);
}

TEST_F(SlcServiceTest, PositionsDoNotWrapAndShortPartsStoreNothing) {
  Serve("old");
  const std::string fresh = Bytes(64, 2);
  Upload(5, fresh, 64);
  // 0xFFFFFFF0 plus 32 bytes would pass 2^32; the position must not wrap round to the start of the
  // data.
  Text(5, "SLCDataPos=0xFFFFFFF0;SLCData=" + std::string(32, 'x') + ";");  // past the end
  // An empty part, a part without "=" and a part without the SLCData key store nothing either, so
  // the file is exactly the 64 bytes sent first.
  Text(5, "SLCDataPos=0x00000000;SLCData=;");
  Text(5, "SLCDataPos=0x00000000;SLCData");
  Text(5, "SLCDataPos=0x00000000;OTHERxx=abc;");
  End(5, CRC16_CCITT_KERMIT(fresh));
  EXPECT_EQ(ReadBytes(File()), fresh);
}

TEST_F(SlcServiceTest, AnUploadOf4MiBIsTakenAndServedAfterARestart) {
  Serve("old");
  const std::string big = Bytes(ShiftLeadConfig::kMaxSize, 5);
  // 4 MiB in parts of 16384 bytes is 256 parts, each at the chunk limit.
  Upload(5, big, 16384);
  End(5, CRC16_CCITT_KERMIT(big));
  // A size of exactly kMaxSize is accepted.
  ASSERT_EQ(service->config().size(), ShiftLeadConfig::kMaxSize);
  Start();
  EXPECT_EQ(service->config().served(), big) << "read again by Init";
}

TEST_F(SlcServiceTest, AnUnwritableCustomerFolderLeavesFileAndServedData) {
  const std::string old = Bytes(120);
  Serve(old);
  // The folder is taken away and a plain file put in its place: nothing can be created there
  // (a read-only folder does not stop the namespace's root).
  const std::filesystem::path moved = folder.path().string() + ".moved";
  // Moving the folder and putting a plain file at its path makes every write into the folder fail.
  std::filesystem::rename(folder.path(), moved);
  WriteBytes(folder.path(), "not a folder");
  const std::string fresh = Bytes(200, 4);
  Upload(5, fresh, 100);
  End(5, CRC16_CCITT_KERMIT(fresh));
  EXPECT_EQ(service->config().served(), old);
  // The end is refused, but the upload stays open until its 1000 ms time-out.
  EXPECT_TRUE(service->config().uploading()) << "the upload waits for its time-out";
  clock.advanceMs(1001);
  service->Turn();
  EXPECT_FALSE(service->config().uploading());
  // The folder is put back so that the old file can be read.
  std::filesystem::remove(folder.path());
  std::filesystem::rename(moved, folder.path());
  EXPECT_EQ(ReadBytes(File()), old);
  EXPECT_FALSE(std::filesystem::exists(Backup()));
}

TEST_F(SlcServiceTest, InitKeepsWhatWasServedWhenTheFileIsUnusable) {
  const std::string old = Bytes(50);
  Serve(old);
  // An empty file, or one a byte over kMaxSize, leaves the previous data served; so does a missing
  // file.
  for (const std::string& bytes : {std::string(), Bytes(ShiftLeadConfig::kMaxSize + 1)}) {
    WriteBytes(File(), bytes);
    Start();
    EXPECT_EQ(service->config().served(), old) << bytes.size();
  }
  std::filesystem::remove(File());
  Start();
  EXPECT_EQ(service->config().served(), old);
}

TEST_F(SlcServiceTest, RefreshAllGoesToTheDeviceStateServiceWholeOtherCmdTextsNowhere) {
  Start();
  // Only "cmdref all" goes to the device state service, with its whole text. "cmdref dev" and
  // other "cmd" texts are neither forwarded nor answered.
  Text(5, "cmdref all please");
  Text(5, "cmdref dev 0305");
  Text(5, "cmdSLCdatasize");
  EXPECT_EQ(forwarders.requests(), (V{"cmdref all please"}));
  EXPECT_EQ(SendAll(), V{});
}

// Connection numbers the hub never gives: only the refresh request counts.
TEST(SlcCommand, ConnectionsFrom1000OnlyRefresh) {
  ShiftLeadConfig config;
  SlcReplies replies;
  const std::filesystem::path none;
  // Connection numbers from 1000 up yield only the refresh. Data requests and an upload start give
  // kNone, start no upload and queue no reply.
  EXPECT_EQ(HandleSlcCommand(config, replies, 1000, "cmdref all ", none, 0), SlcOutcome::kRefresh);
  for (const char* text : {"SLCdatasize", "SLCchecksum", "SLCDataStart=10;"}) {
    EXPECT_EQ(HandleSlcCommand(config, replies, 1000, text, none, 0), SlcOutcome::kNone);
  }
  EXPECT_FALSE(config.uploading());
  EXPECT_FALSE(replies.TakeNext());
}

}  // namespace
}  // namespace vyr4::test
