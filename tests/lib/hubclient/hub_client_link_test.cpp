#include "lib/hubclient/hub_client_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/loop/event_loop.h"
#include "platform/net/tcp_server.h"
#include "tests/platform/loop/run_until.h"

namespace vyr4 {
namespace {

using plat::testing::runUntil;

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// A scripted hub on loopback: asks every new connection to identify and records what comes
// back; its owner may stop reading.
struct ScriptedHub {
  explicit ScriptedHub(plat::EventLoop& loop) : server(loop) {
    plat::TcpServerHandlers handlers;
    handlers.onReadyToSend = [this](plat::ConnectionId id) {
      if (!asked) server.send(id, bytes({0x01, 0xFE, 0x01, 0x00, 0x01, 0xFE, 0x00, 0x00}));
      asked = true;
    };
    handlers.onDataIn = [this](plat::ConnectionId, std::string_view chunk) {
      received.append(chunk);
    };
    handlers.readLimit = [this](plat::ConnectionId) { return reading ? std::size_t(1) << 20 : 0; };
    server.setHandlers(handlers);
    EXPECT_TRUE(server.listen(0, "127.0.0.1"));
  }
  plat::TcpServer server;
  bool asked = false;
  bool reading = true;
  std::string received;
};

struct Client {
  explicit Client(plat::EventLoop& loop) : link(loop, ovcon) {
    ovcon.ClTyp = 28;
    ovcon.OnDataAvailable = [this](TVyr4xOvConnect& sender) {
      if (!drain) return;
      vyr4csdatamsg msg;
      int result;
      while ((result = sender.getdata(msg)) >= 0) {
        frames.push_back(msg);
        if (result == 0) break;
      }
    };
    ovcon.OnConnectionAvailable = [this](TVyr4xOvConnect&) { ++available; };
  }
  TVyr4xOvConnect ovcon;
  HubClientLink link;
  bool drain = true;
  int available = 0;
  std::vector<vyr4csdatamsg> frames;
};

TEST(HubClientLink, AnswersTheHubsIdentifyRequestAndExchangesFrames) {
  plat::EventLoop loop;
  ScriptedHub hub(loop);
  Client client(loop);
  ASSERT_TRUE(client.link.connect("127.0.0.1", hub.server.localPort()));
  ASSERT_TRUE(runUntil(loop, [&] { return client.available == 1; }));
  EXPECT_EQ(client.ovcon.Connected(), 3);
  ASSERT_TRUE(runUntil(loop, [&] { return hub.received.size() == 8; }));
  EXPECT_EQ(hub.received, bytes({0x01, 0x1D, 0x00, 0x00, 0x01, 0x1C, 0x00, 0x00}));
  ASSERT_EQ(client.frames.size(), 1u);
  EXPECT_EQ(client.frames[0].msgtype, 1);

  // Both ways: a text frame from the hub, one from the client.
  TVyr4xOvConnect hubCodec;
  hubCodec.ClTyp = 28;
  hubCodec.IsServer = true;
  hubCodec.ConID = 1;
  hub.server.send(1, hubCodec.dataout("Scan=1;"));
  ASSERT_TRUE(runUntil(loop, [&] { return client.frames.size() == 2; }));
  EXPECT_EQ(client.frames[1].data, "Scan=1;");
  hub.received.clear();
  ASSERT_TRUE(client.link.send(client.ovcon.dataout("Action=Close;")));
  ASSERT_TRUE(
      runUntil(loop, [&] { return hub.received == client.ovcon.dataout("Action=Close;"); }));

  // The hub closes: the component goes to 0 and a new link starts from an empty ring.
  hub.server.disconnect(1);
  ASSERT_TRUE(runUntil(loop, [&] { return client.ovcon.Connected() == 0; }));
  EXPECT_FALSE(client.link.send("x"));
}

TEST(HubClientLink, ShortSendsNeverCutAFrameAndFullRingsPauseReading) {
  plat::EventLoop loop;
  ScriptedHub hub(loop);
  Client client(loop);
  ASSERT_TRUE(client.link.connect("127.0.0.1", hub.server.localPort()));
  ASSERT_TRUE(runUntil(loop, [&] { return client.available == 1 && hub.received.size() == 8; }));
  hub.received.clear();

  // The hub stops reading: frames pile up in the system buffers, then in the link's queue.
  hub.reading = false;
  std::string sent;
  for (int i = 0; client.link.queued() == 0 && i < 10000; ++i) {
    std::string frame =
        client.ovcon.typeout(10, std::string(60000, static_cast<char>('a' + i % 26)));
    ASSERT_TRUE(client.link.send(frame));
    sent += frame;
    loop.poll();
  }
  ASSERT_GT(client.link.queued(), 0u);
  hub.reading = true;
  hub.server.resumeReading(1);
  ASSERT_TRUE(runUntil(loop, [&] { return hub.received.size() == sent.size(); }));
  EXPECT_TRUE(hub.received == sent);
  EXPECT_EQ(client.link.queued(), 0u);
  EXPECT_EQ(client.ovcon.Connected(),
            3);  // ready-to-send after a short send keeps the link identified

  // The client's owner does not take frames for a while: its ring fills, the socket stops
  // reading instead of dropping bytes, and everything arrives once the owner drains.
  client.drain = false;
  TVyr4xOvConnect hubCodec;
  hubCodec.ClTyp = 28;
  hubCodec.IsServer = true;
  hubCodec.ConID = 1;
  std::size_t total = 0;
  for (int i = 0; i < 60; ++i) {
    std::string frame = hubCodec.typeout(3, std::string(10000, static_cast<char>(i)));
    total += hub.server.send(1, frame) == frame.size() ? 1 : 0;
    loop.poll();
  }
  ASSERT_TRUE(runUntil(loop, [&] { return client.ovcon.dataincapacity() < 10008; }));
  loop.runFor(std::chrono::milliseconds(20));
  EXPECT_EQ(client.ovcon.LastError(), -1);  // nothing dropped
  client.drain = true;
  std::size_t before = client.frames.size();
  auto drainNow = [&] {
    vyr4csdatamsg msg;
    while (client.ovcon.getdata(msg) >= 0) client.frames.push_back(msg);
    client.link.socket().resumeReading();
  };
  ASSERT_TRUE(runUntil(loop, [&] {
    drainNow();
    return client.frames.size() - before >= total;
  }));
  for (std::size_t i = before; i < client.frames.size(); ++i)
    EXPECT_EQ(client.frames[i].data, std::string(10000, static_cast<char>(i - before)));
  EXPECT_EQ(client.ovcon.LastError(), -1);
}

}  // namespace
}  // namespace vyr4
