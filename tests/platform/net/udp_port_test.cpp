/*
 * Checks UdpPort over loopback. Two ports on one EventLoop bind to system-chosen ports, and a
 * handler on b records each datagram's bytes and sender. runUntil pumps the loop until the
 * expected count has arrived. The tests also cover reopening after close, bad addresses and
 * lastError.
 */
#include "platform/net/udp_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/loop/event_loop.h"
#include "tests/platform/loop/run_until.h"

namespace vyr4::plat {
namespace {

using testing::runUntil;

struct Datagram {
  std::string bytes;
  std::string host;
  std::uint16_t port;
};

TEST(UdpPort, SendsAndReceivesDatagramsWithTheSender) {
  EventLoop loop;
  UdpPort a(loop);
  UdpPort b(loop);
  std::vector<Datagram> atB;
  b.setHandlers({[&](std::string_view bytes, const std::string& host, std::uint16_t port) {
                   atB.push_back({std::string(bytes), host, port});
                 },
                 nullptr});
  ASSERT_TRUE(a.open(0, "127.0.0.1"));
  ASSERT_TRUE(b.open(0, "127.0.0.1"));
  EXPECT_TRUE(a.open(0));  // already open: unchanged
  EXPECT_TRUE(a.active());
  EXPECT_TRUE(a.setBroadcast(true));

  // Built with an explicit length of 4 so the zero byte stays inside the string; from the bare
  // literal the string would end at that zero.
  std::string binary("\x01\x00\xA4\xFF", 4);
  ASSERT_TRUE(a.sendTo(binary, "127.0.0.1", b.localPort()));
  ASSERT_TRUE(a.sendTo("second", "127.0.0.1", b.localPort()));
  // Delivery is asynchronous, so the loop must run before atB is read; the assertion fails if two
  // datagrams never arrive.
  ASSERT_TRUE(runUntil(loop, [&] { return atB.size() == 2; }));
  EXPECT_EQ(atB[0].bytes, binary);  // datagrams keep their bounds and their zero bytes
  EXPECT_EQ(atB[1].bytes, "second");
  EXPECT_EQ(atB[0].host, "127.0.0.1");
  EXPECT_EQ(atB[0].port, a.localPort());

  EXPECT_FALSE(a.sendTo("x", "not an address", 1));
  EXPECT_NE(a.lastError(), 0);

  a.close();
  EXPECT_FALSE(a.active());
  EXPECT_FALSE(a.sendTo("x", "127.0.0.1", b.localPort()));

  // Closed and opened again on its port, it receives as before.
  std::uint16_t port = b.localPort();
  b.close();
  // Port 0 let the system pick b's port; binding that saved number again right after close checks
  // the port is free for reuse.
  ASSERT_TRUE(b.open(port, "127.0.0.1"));
  ASSERT_TRUE(a.open(0, "127.0.0.1"));
  ASSERT_TRUE(a.sendTo("third", "127.0.0.1", port));
  ASSERT_TRUE(runUntil(loop, [&] { return atB.size() == 3; }));
  EXPECT_EQ(atB[2].bytes, "third");
}

TEST(UdpPort, OpenFailsOnABadAddress) {
  EventLoop loop;
  UdpPort port(loop);
  EXPECT_FALSE(port.open(0, "300.1.1.1"));
  EXPECT_FALSE(port.active());
  EXPECT_NE(port.lastError(), 0);
}

}  // namespace
}  // namespace vyr4::plat
