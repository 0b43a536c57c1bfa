/*
 * Tests the hub's routing layer. CheckSender uses the connection's registered kind to decide
 * whether a frame may go on. RouteFrame picks targets from a HubConnTable and rewrites and reseals
 * the header. DecideIdentify handles a connection changing its kind. The hub's own sendok and
 * control frames are compared byte for byte. HubConnTable must keep its per-kind sets in step with
 * every SetType.
 */
#include "server/core/hub/hub_router.h"

#include <gtest/gtest.h>

#include <vector>

namespace vyr4 {
namespace {

// A hub with one connection of most kinds the routing rules name.
HubConnTable Fixture() {
  // Connections 12 and 16 share kind 1, so operator-client broadcasts reach two targets.
  HubConnTable t;
  const std::pair<int, std::uint8_t> rows[] = {
      {1, 28},  {2, 156}, {3, 6},    {4, 134}, {5, 7},   {6, 11},  {7, 22},  {8, 139}, {9, 142},
      {10, 14}, {11, 148}, {12, 1},  {13, 129}, {14, 254}, {15, 159}, {16, 1}, {17, 31}};
  for (const auto& [n, type] : rows) t.SetType(n, type);
  return t;
}

// The expected lists are ascending, so they rely on ForEach visiting members in number order.
std::vector<int> Members(const HubConnSet& s) {
  std::vector<int> v;
  s.ForEach([&](int n) { v.push_back(n); });
  return v;
}

TEST(HubRouter, RoutesByTypeStampsAndAnswersHosts) {
  struct Case {
    const char* name;
    int sender;
    std::uint8_t msgtype, cltyp;
    std::uint16_t conid;
    std::vector<int> targets;
    std::uint8_t outType, outCltyp;
    std::uint16_t outConid;
    bool sendok;
  };
  // For client frames the hub writes the sender's own number into conid, whatever the frame held
  // (500 becomes 1). Host frames keep their conid, where 0 means all clients of the host's kind. A
  // device-state request (type 12 from kind 7) becomes type 3 of kind 6.
  const Case cases[] = {
      {"client text to its host, stamped", 1, 3, 28, 0, {2}, 3, 28, 1, false},
      {"client's own number replaces any number it wrote", 1, 3, 28, 500, {2}, 3, 28, 1, false},
      {"host text to one connection", 2, 3, 156, 1, {1}, 3, 156, 1, true},
      {"host text to all clients of its kind", 2, 3, 156, 0, {1}, 3, 156, 0, true},
      {"status broadcast reaches kinds 6, 7, 11, 22, no host", 4, 7, 134, 0, {3, 5, 6, 7}, 7, 134,
       0, true},
      {"slot record to a number nobody holds: nowhere, still sendok", 4, 9, 134, 999, {}, 9, 134,
       999, true},
      {"host broadcast to every connection", 4, 3, 254, 0,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 3, 254, 0, true},
      {"login of an operator client to the user service", 12, 10, 1, 0, {11}, 10, 1, 12, false},
      {"user service to all operator clients", 11, 10, 148, 0, {12, 16}, 10, 148, 0, true},
      {"user service to one connection", 11, 10, 148, 16, {16}, 10, 148, 16, true},
      {"settings service to one settings client", 9, 11, 142, 10, {10}, 11, 142, 10, true},
      {"settings service with number 0: nowhere, sendok", 9, 11, 142, 0, {}, 11, 142, 0, true},
      {"settings client to the settings service", 10, 11, 14, 0, {9}, 11, 14, 10, false},
      {"another host's settings request: stamped, no sendok", 8, 11, 139, 0, {9}, 11, 139, 8,
       false},
      {"device-state request becomes text of a device-state client", 5, 12, 7, 0, {4}, 3, 6, 5,
       false},
      {"status command goes to the operator-client service", 7, 13, 22, 0, {13}, 13, 1, 7, false},
      {"common data of a client goes to its host", 12, 14, 1, 0, {15}, 14, 31, 12, false},
      {"common-data host answers one client", 15, 14, 159, 17, {17}, 14, 159, 17, true},
      {"a host sending as a client of its own kind", 4, 3, 6, 0, {4}, 3, 6, 4, false},
      {"common-data client text to its host", 17, 3, 31, 0, {15}, 3, 31, 17, false},
  };
  const HubConnTable table = Fixture();
  // The router sees only the payload's XOR, so no payload bytes exist, and datalen 3 must come
  // through unchanged.
  const std::uint8_t payloadXor = 0x5A;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HubHeader in;
    in.conid = c.conid;
    in.msgtype = c.msgtype;
    in.cltyp = c.cltyp;
    in.datalen = 3;
    in.Seal(payloadXor);
    // Every routing case must first pass CheckSender, so only frames it admits are routed here.
    ASSERT_EQ(CheckSender(table.Type(c.sender), in), HubDrop::kNone);
    const HubRoute r = RouteFrame(c.sender, in, payloadXor, table);
    EXPECT_EQ(Members(r.targets), c.targets);
    EXPECT_EQ(r.out.msgtype, c.outType);
    EXPECT_EQ(r.out.cltyp, c.outCltyp);
    EXPECT_EQ(r.out.conid, c.outConid);
    EXPECT_EQ(r.out.datalen, 3);
    // After rewriting fields the router reseals the frame: the checksum is the XOR of the new
    // fields with the unchanged payload XOR.
    EXPECT_EQ(r.out.checksum, r.out.FieldsXor() ^ payloadXor);
    EXPECT_EQ(r.sendok, c.sendok);
  }
}

TEST(HubRouter, TrustsTheConnectionNotTheFrame) {
  struct Case {
    std::uint8_t senderType, frameCltyp;
    std::uint16_t conid;
    HubDrop drop;
  };
  // Kinds 0 and 254 count as not identified when sending. A client may not claim another client
  // kind, host kind 156 with number 5, or broadcast kind 254, although kind 134 may use 254.
  const Case cases[] = {
      {0, 28, 0, HubDrop::kNotIdentified},     {254, 28, 0, HubDrop::kNotIdentified},
      {28, 28, 0, HubDrop::kNone},             {28, 6, 0, HubDrop::kKindMismatch},
      {28, 156, 5, HubDrop::kForgedHost},      {156, 28, 0, HubDrop::kNone},
      {156, 134, 0, HubDrop::kKindMismatch},   {28, 254, 0, HubDrop::kForgedBroadcast},
      {134, 254, 0, HubDrop::kNone},           {142, 142, 0, HubDrop::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.senderType) << " sends " << int(c.frameCltyp));
    HubHeader h;
    h.msgtype = 3;
    h.cltyp = c.frameCltyp;
    h.conid = c.conid;
    EXPECT_EQ(CheckSender(c.senderType, h), c.drop);
  }
}

TEST(HubRouter, IdentifyAsksTheLowestClientOrReportsAMissingHost) {
  HubConnTable t;
  t.SetType(3, 28);
  t.SetType(5, 28);
  t.SetType(7, 254);

  // When connection 7 becomes host kind 156, the frame must be looped back, and the lowest kind-28
  // client, number 3, is asked to identify.
  const HubIdentify host = DecideIdentify(7, 156, t);
  EXPECT_EQ(host.refused, HubDrop::kNone);
  EXPECT_TRUE(host.needsLoopback);
  EXPECT_EQ(host.askToIdentify, 3);
  EXPECT_FALSE(host.hostMissing);

  // A connection becoming a client while no kind-156 host is in the table reports the host
  // missing.
  EXPECT_TRUE(DecideIdentify(7, 28, t).hostMissing);
  EXPECT_FALSE(DecideIdentify(7, 28, t).needsLoopback);
  t.SetType(9, 156);
  EXPECT_FALSE(DecideIdentify(7, 28, t).hostMissing);
  // The host itself turning into a client leaves no host behind.
  EXPECT_TRUE(DecideIdentify(9, 28, t).hostMissing);
  // The lowest client turning into the host: the next client is asked.
  EXPECT_EQ(DecideIdentify(3, 156, t).askToIdentify, 5);

  EXPECT_EQ(DecideIdentify(7, 0, t).refused, HubDrop::kRefusedIdentify);
  EXPECT_EQ(DecideIdentify(7, 254, t).refused, HubDrop::kRefusedIdentify);
  EXPECT_EQ(DecideIdentify(7, 134, t).askToIdentify, 0);  // no client of kind 6
}

TEST(HubRouter, FramesTheHubMakesItself) {
  HubHeader routed;
  routed.conid = 5;
  routed.msgtype = 3;
  routed.cltyp = 157;
  routed.datalen = 40;
  // The answer takes its number, type and kind from the routed header, but its length is that of
  // the six-letter text, not 40.
  const auto ok = SendokFrame(routed);
  const std::vector<std::uint8_t> expectOk = {0x01, 0x85, 0x05, 0x00, 0x03, 0x9D, 0x06,
                                              0x00, 's',  'e',  'n',  'd',  'o',  'k'};
  EXPECT_EQ(std::vector<std::uint8_t>(ok.begin(), ok.end()), expectOk);

  // A control frame is eight header bytes with zero length.
  const auto ask = HubControlFrame(1, 1, 254);
  EXPECT_EQ(std::vector<std::uint8_t>(ask.begin(), ask.end()),
            (std::vector<std::uint8_t>{0x01, 0xFE, 0x01, 0x00, 0x01, 0xFE, 0x00, 0x00}));
  const auto missing = HubControlFrame(2, 300, 28);
  // The number 300 is stored low byte first (0x012C), and byte 1 is the XOR of the other header
  // fields.
  EXPECT_EQ(missing[2], 0x2C);
  EXPECT_EQ(missing[3], 0x01);
  EXPECT_EQ(missing[1], 0x2C ^ 0x01 ^ 2 ^ 28);
}

TEST(HubConnTable, KeepsPerTypeSetsInStep) {
  HubConnTable t;
  t.SetType(4, 6);
  t.SetType(2, 6);
  // 999 is the highest number kept, and 1000 lies past the table.
  t.SetType(999, 6);
  t.SetType(1000, 6);  // beyond the listener's numbers: ignored
  EXPECT_EQ(t.LowestOfType(6), 2);
  EXPECT_EQ(t.OccupiedCount(), 3);
  t.SetType(2, 134);
  EXPECT_EQ(t.LowestOfType(6), 4);
  EXPECT_EQ(t.LowestOfType(134), 2);
  // Kind 0 frees the number, taking it out of the occupied set and out of its former kind's set.
  t.SetType(2, 0);
  EXPECT_EQ(t.LowestOfType(134), 0);
  EXPECT_EQ(t.OccupiedCount(), 2);
  EXPECT_EQ(Members(t.Occupied()), (std::vector<int>{4, 999}));
  EXPECT_EQ(t.Type(1000), 0);
}

}  // namespace
}  // namespace vyr4
