/*
 * Drives a TCANDisp through its two hooks. Memo lines collect in memo_, and each send is recorded
 * in queued_ as a connection id with its bytes. Frames are built with a valid checksum and fed to
 * CANServerDataIn, sometimes two in one chunk. The tests check which connections get a frame, how
 * it is wrapped as a hub frame, and which memo lines the connection handlers and a bad frame
 * write.
 */
#include "server/can/candisp/can_disp.h"

#include <gtest/gtest.h>

#include <vector>

#include "lib/protocol/hub_frame.h"

namespace vyr4 {
namespace {

// A kind-0 CAN frame of `length` bytes with command `command` and a correct checksum.
std::string Frame(std::uint16_t length, std::uint8_t command) {
  // Only length, command and checksum are set. The checksum is computed last so it covers the
  // others, and the result is cut to length bytes: 30 bytes for Frame(30, 0x21).
  canmsg40_stuct f;
  f.setLength(length);
  f.setCommand(command);
  f.setChecksum(calccanchecksum(f));
  return std::string(f.b.begin(), f.b.begin() + length);
}

class CanDispTest : public testing::Test {
 protected:
  // The first hook collects memo lines; the second records each send as id and payload and returns
  // true.
  TCANDisp disp_{CanDispHooks{[this](const std::u16string& l) { memo_.push_back(l); },
                              [this](int id, std::span<const std::uint8_t> b) {
                                queued_.emplace_back(id, std::string(b.begin(), b.end()));
                                return true;
                              }},
                 clock_};
  ManualClock clock_{46000.5, 1};
  std::vector<std::u16string> memo_;
  std::vector<std::pair<int, std::string>> queued_;
};

// With no subscriptions, two valid frames in one chunk reach no connection and write no memo line.
TEST_F(CanDispTest, NeverListensAndAnEmptyTableSendsNothing) {
  EXPECT_FALSE(disp_.Listening());
  disp_.CANServerDataIn(Frame(30, 0x21) + Frame(40, 0x22));
  EXPECT_TRUE(queued_.empty());
  EXPECT_TRUE(memo_.empty());
}

TEST_F(CanDispTest, SubscribedConnectionsGetTheFrameAsHostType2) {
  // Subscriptions is indexed by connection id, then by command; SubscriberCount holds the number
  // of subscribers per command, 2 here.
  disp_.Subscriptions[3][0x21] = 1;
  disp_.Subscriptions[998][0x21] = 1;
  disp_.SubscriberCount[0x21] = 2;
  // Only 0x21 has subscribers, so the 0x22 frame goes nowhere, and each subscriber gets one send:
  // connection 3 before 998.
  disp_.CANServerDataIn(Frame(30, 0x21) + Frame(30, 0x22));
  ASSERT_EQ(queued_.size(), 2u);
  EXPECT_EQ(queued_[0].first, 3);
  EXPECT_EQ(queued_[1].first, 998);
  const std::string& wire = queued_[1].second;
  vyr4csdatamsg msg;
  std::size_t size = 0;
  // The whole send parses as exactly one hub frame, with no bytes left over.
  ASSERT_EQ(take_hub_frame(wire, 1000, msg, size), HubFrameCheck::kComplete);
  EXPECT_EQ(size, wire.size());
  EXPECT_EQ(msg.msgtype, 5);
  // The client type is 2 with the 0x80 bit set.
  EXPECT_EQ(msg.cltyp, 2 | 0x80);
  EXPECT_EQ(msg.conid, 998);
}

TEST_F(CanDispTest, HandlersWriteTheirMemoLines) {
  // Each handler appends one memo line in call order; connect and disconnect also set and clear
  // ConnectionUp for their id.
  disp_.CANServerConnectionRequest("127.0.0.1", 4711);
  disp_.CANServerConnected(5, "x");
  EXPECT_EQ(disp_.ConnectionUp[5], 1);
  disp_.CANServerReadyToSend(5);
  disp_.CANServerDisconnected(5, "y");
  EXPECT_EQ(disp_.ConnectionUp[5], 0);
  disp_.CANServerError(10061, "refused");
  std::string bad = Frame(30, 0x21);
  bad[2] = 0x05;  // neither kind 0 nor 0x80
  disp_.CANServerDataIn(bad);
  // The protocol-error line comes last, after the lines of the handlers called before it.
  const std::vector<std::u16string> want = {u"CAN-Server Connection-Request von:127.0.0.1:4711",
                                            u"CAN-Server Connected to:5  x",
                                            u"CAN-Server Ready to Send... ConID:  5",
                                            u"CAN-Server Disconnected from:5  y",
                                            u"CAN-Server Error: 10061 - refused",
                                            u"CAN-In Protocol-Error!"};
  EXPECT_EQ(memo_, want);
}

}  // namespace
}  // namespace vyr4
