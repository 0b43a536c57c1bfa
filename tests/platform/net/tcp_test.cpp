/*
 * Drives TcpServer and TcpClient against each other over loopback on a single EventLoop. Each
 * side's handlers write into a ServerLog or a ClientLog, so the tests can compare the order of
 * events, the bytes received and the size of each read. TcpTest starts a server on a free port in
 * SetUp, and connectClient waits until both sides see the link. Server connections carry numbers
 * starting at 1; a number stays taken until the owner's disconnected handler has run, and freed
 * numbers are given out again lowest first.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/loop/event_loop.h"
#include "platform/net/open_file_limit.h"
#include "platform/net/tcp_client.h"
#include "platform/net/tcp_server.h"
#include "tests/platform/loop/run_until.h"

namespace vyr4::plat {
namespace {

using namespace std::chrono_literals;
using testing::runUntil;

// What a server owner saw, per connection number.
struct ServerLog {
  std::vector<std::string> events;  // "connected 1", "ready 1", "error 1 104", "disconnected 1 0"
  // Bytes per connection number, appended across reads.
  std::map<ConnectionId, std::string> received;
  // The size of every onDataIn delivery, to check that no read exceeds the limit or the read
  // chunk.
  std::vector<std::size_t> chunkSizes;
  // What readLimit returns: the largest size_t means no limit, and 0 makes the server hold that
  // connection's bytes.
  std::size_t limit = static_cast<std::size_t>(-1);

  // The handlers capture this, so the log must outlive the server that calls them; in TcpTest
  // serverLog is declared before server and is therefore destroyed after it.
  TcpServerHandlers handlers() {
    TcpServerHandlers h;
    h.onConnected = [this](ConnectionId id) {
      events.push_back("connected " + std::to_string(id));
    };
    h.onReadyToSend = [this](ConnectionId id) { events.push_back("ready " + std::to_string(id)); };
    h.onDataIn = [this](ConnectionId id, std::string_view bytes) {
      received[id].append(bytes);
      chunkSizes.push_back(bytes.size());
    };
    h.onError = [this](ConnectionId id, int code, const std::string&) {
      events.push_back("error " + std::to_string(id) + " " + std::to_string(code));
    };
    h.onDisconnected = [this](ConnectionId id, int code, const std::string&) {
      events.push_back("disconnected " + std::to_string(id) + " " + std::to_string(code));
    };
    // Read on every call, so a test can change limit after the handlers are installed.
    h.readLimit = [this](ConnectionId) { return limit; };
    return h;
  }
};

// Client-side counterpart; received is a single string because a client has one link.
struct ClientLog {
  std::vector<std::string> events;
  std::string received;

  TcpClientHandlers handlers() {
    TcpClientHandlers h;
    h.onConnected = [this] { events.push_back("connected"); };
    h.onReadyToSend = [this] { events.push_back("ready"); };
    h.onDataIn = [this](std::string_view bytes) { received.append(bytes); };
    h.onError = [this](int code, const std::string&) {
      events.push_back("error " + std::to_string(code));
    };
    h.onDisconnected = [this](int code, const std::string&) {
      events.push_back("disconnected " + std::to_string(code));
    };
    return h;
  }
};

class TcpTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port; localPort reports the one that was bound.
  void SetUp() override {
    server.setHandlers(serverLog.handlers());
    ASSERT_TRUE(server.listen(0, "127.0.0.1")) << server.lastErrorText();
    port = server.localPort();
    ASSERT_NE(port, 0);
  }

  // Uses EXPECT, since the helper returns a value; a failed connect shows as a test failure and
  // the client is still returned.
  std::unique_ptr<TcpClient> connectClient(ClientLog& log) {
    auto client = std::make_unique<TcpClient>(loop);
    client->setHandlers(log.handlers());
    EXPECT_TRUE(client->connect("127.0.0.1", port));
    EXPECT_TRUE(
        runUntil(loop, [&] { return client->connected() && server.connectionCount() > 0; }));
    return client;
  }

  // Declared first, so the loop outlives the server and every client built on it.
  EventLoop loop;
  ServerLog serverLog;
  TcpServer server{loop};
  std::uint16_t port = 0;
};

TEST_F(TcpTest, ClientAndServerExchangeBytesWithEventsInOrder) {
  ClientLog clientLog;
  auto client = connectClient(clientLog);
  // Both sides report connected, then ready to send, in that order.
  EXPECT_EQ(clientLog.events, (std::vector<std::string>{"connected", "ready"}));
  EXPECT_EQ(serverLog.events, (std::vector<std::string>{"connected 1", "ready 1"}));
  EXPECT_EQ(server.connectionCount(), 1);
  EXPECT_EQ(server.remoteHost(1), "127.0.0.1");
  // The server's remote port equals the client's local port; numberOf in later tests relies on
  // this.
  EXPECT_EQ(server.remotePort(1), client->localPort());
  EXPECT_EQ(client->remoteHost(), "127.0.0.1");

  // send takes several pieces and returns the total taken: 6 + 3 = 9.
  EXPECT_EQ(client->send("hello ", "hub"), 9u);
  EXPECT_EQ(server.send(1, "answer"), 6u);
  ASSERT_TRUE(runUntil(
      loop, [&] { return serverLog.received[1].size() == 9 && clientLog.received.size() == 6; }));
  EXPECT_EQ(serverLog.received[1], "hello hub");
  EXPECT_EQ(clientLog.received, "answer");

  // The client ends the link: both sides report an orderly end; the number stays taken until
  // the server's owner has heard of it.
  client->disconnect();
  // disconnect changes the state at once, and send afterwards takes nothing.
  EXPECT_EQ(client->state(), TcpClient::State::kDisconnected);
  EXPECT_EQ(client->send("late"), 0u);
  ASSERT_TRUE(runUntil(loop, [&] { return server.connectionCount() == 0; }));
  // Code 0 marks an orderly end on both sides.
  EXPECT_EQ(serverLog.events.back(), "disconnected 1 0");
  EXPECT_EQ(clientLog.events.back(), "disconnected 0");
  // After the owner has heard of the end, number 1 is free: no host, not connected, and send takes
  // 0.
  EXPECT_EQ(server.remoteHost(1), "");
  EXPECT_FALSE(server.connected(1));
  EXPECT_EQ(server.send(1, "x"), 0u);
}

TEST_F(TcpTest, ServerDisconnectAndRefusedRequest) {
  ClientLog first;
  auto client = connectClient(first);
  server.disconnect(1);
  EXPECT_FALSE(server.connected(1));
  EXPECT_EQ(server.connectionCount(), 1);  // until the owner heard of it
  ASSERT_TRUE(runUntil(loop, [&] { return first.events.back() == "disconnected 0"; }));
  EXPECT_EQ(serverLog.events.back(), "disconnected 1 0");
  // The number is released only after the disconnected event has reached the owner.
  EXPECT_EQ(server.connectionCount(), 0);
  EXPECT_EQ(client->state(), TcpClient::State::kDisconnected);

  // A refused request takes no number and raises nothing more on the server.
  TcpServerHandlers handlers = serverLog.handlers();
  std::string requestFrom;
  // Returning false refuses the peer before any number is given.
  handlers.onConnectionRequest = [&](const std::string& host, std::uint16_t) {
    requestFrom = host;
    return false;
  };
  server.setHandlers(handlers);
  std::size_t before = serverLog.events.size();
  ClientLog refused;
  TcpClient other(loop);
  other.setHandlers(refused.handlers());
  ASSERT_TRUE(other.connect("127.0.0.1", port));
  // The refused client reaches a connection and then sees it end, so the wait is for its
  // disconnected event.
  ASSERT_TRUE(runUntil(loop, [&] {
    return !refused.events.empty() && refused.events.back().rfind("disconnected", 0) == 0;
  }));
  EXPECT_EQ(requestFrom, "127.0.0.1");
  // No server event fired for the refused peer.
  EXPECT_EQ(serverLog.events.size(), before);
  EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(TcpTest, ConnectFailuresGiveOnlyAnError) {
  // Refused: a port nobody listens on (our listener's port after it has stopped).
  TcpServer closed(loop);
  ASSERT_TRUE(closed.listen(0, "127.0.0.1"));
  // The port is read back before the listener stops, so nothing listens on it afterwards.
  std::uint16_t deadPort = closed.localPort();
  closed.stopListening();
  EXPECT_FALSE(closed.listening());

  ClientLog log;
  TcpClient client(loop);
  client.setHandlers(log.handlers());
  ASSERT_TRUE(client.connect("127.0.0.1", deadPort));
  EXPECT_FALSE(client.connect("127.0.0.1", deadPort));  // an attempt is running
  ASSERT_TRUE(runUntil(loop, [&] { return !log.events.empty(); }));
  // A failed connect raises only the error, with no connected or disconnected event around it.
  EXPECT_EQ(log.events, std::vector<std::string>{"error " + std::to_string(ECONNREFUSED)});
  EXPECT_EQ(client.lastError(), ECONNREFUSED);
  EXPECT_EQ(client.state(), TcpClient::State::kDisconnected);

  // Time-out: a listener with a full accept queue drops further handshakes.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // This socket is never accepted from, so its queue stays full once it has taken as many
  // handshakes as the backlog of 0 allows.
  ASSERT_EQ(::listen(fd, 0), 0);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  std::uint16_t fullPort = ntohs(address.sin_port);
  std::vector<std::unique_ptr<TcpClient>> fillers;
  std::vector<ClientLog> fillerLogs(3);
  for (auto& fillerLog : fillerLogs) {
    fillers.push_back(std::make_unique<TcpClient>(loop));
    fillers.back()->setHandlers(fillerLog.handlers());
    // A 300 ms timeout makes unanswered attempts end quickly.
    fillers.back()->setTimeout(300ms);
    fillers.back()->connect("127.0.0.1", fullPort);
  }
  // Waits until no filler is still connecting; some may have connected into the queue.
  ASSERT_TRUE(runUntil(loop, [&] {
    for (auto& filler : fillers)
      if (filler->state() == TcpClient::State::kConnecting) return false;
    return true;
  }));
  bool timedOut = false;
  for (auto& fillerLog : fillerLogs)
    for (auto& event : fillerLog.events) timedOut |= event == "error " + std::to_string(ETIMEDOUT);
  // At least one filler timed out; which ones depends on how many handshakes the queue took.
  EXPECT_TRUE(timedOut);
  ::close(fd);
}

TEST_F(TcpTest, ListeningStopsAndStartsAgainOnTheSamePort) {
  server.stopListening();
  ClientLog refused;
  TcpClient client(loop);
  client.setHandlers(refused.handlers());
  ASSERT_TRUE(client.connect("127.0.0.1", port));
  ASSERT_TRUE(runUntil(loop, [&] { return !refused.events.empty(); }));
  EXPECT_EQ(refused.events, std::vector<std::string>{"error " + std::to_string(ECONNREFUSED)});

  // Listening again on the same port right after stopping must succeed.
  ASSERT_TRUE(server.listen(port, "127.0.0.1"));
  EXPECT_TRUE(server.listen(port, "127.0.0.1"));  // already listening
  ClientLog accepted;
  auto again = connectClient(accepted);
  // The first connection accepted after restarting gets number 1.
  EXPECT_TRUE(server.connected(1));

  // A port in use cannot be taken by a second listener.
  TcpServer second(loop);
  EXPECT_FALSE(second.listen(port, "127.0.0.1"));
  // lastError holds the errno of the failed bind.
  EXPECT_EQ(second.lastError(), EADDRINUSE);
}

TEST_F(TcpTest, AHostNameIsResolvedBeforeConnecting) {
  ClientLog log;
  TcpClient client(loop);
  client.setHandlers(log.handlers());
  ASSERT_TRUE(client.connect("localhost", port));
  ASSERT_TRUE(runUntil(loop, [&] { return !log.events.empty(); }));
  EXPECT_EQ(log.events.front(), "connected");
  // remoteHost reports the name that was given, not the resolved address.
  EXPECT_EQ(client.remoteHost(), "localhost");
}

TEST_F(TcpTest, ReadsNeverExceedWhatTheOwnerCanTake) {
  ClientLog clientLog;
  auto client = connectClient(clientLog);
  // Set after connecting; the handler reads it again on every read.
  serverLog.limit = 7;
  std::string sent;
  // 2000 bytes cycling through 26 letters, so a lost or reordered chunk would show in the
  // comparison.
  for (int i = 0; i < 2000; ++i) sent += static_cast<char>('a' + i % 26);
  ASSERT_EQ(client->send(sent), sent.size());
  ASSERT_TRUE(runUntil(loop, [&] { return serverLog.received[1].size() == sent.size(); }));
  EXPECT_EQ(serverLog.received[1], sent);
  // Every delivery is at most 7 bytes.
  for (std::size_t size : serverLog.chunkSizes) EXPECT_LE(size, 7u);

  // At 0 the connection waits; room again (even without a resume call) lets it go on.
  serverLog.limit = 0;
  serverLog.received[1].clear();
  ASSERT_EQ(client->send("more"), 4u);
  loop.runFor(30ms);
  // Nothing is delivered while the limit stays 0.
  EXPECT_EQ(serverLog.received[1], "");
  // No resumeReading call: raising the limit alone restarts delivery.
  serverLog.limit = 100;
  ASSERT_TRUE(runUntil(loop, [&] { return serverLog.received[1] == "more"; }));
}

// The read size a connection's options give bounds each read also where the owner could take
// more, and is used in full where the socket holds more: the default 64 KiB and the hub's
// whole receive ring.
TEST_F(TcpTest, EachReadTakesAtMostTheConnectionsReadChunk) {
  std::vector<std::unique_ptr<TcpClient>> clients;
  ClientLog clientLog;
  ConnectionId id = 0;
  // Once with the default readChunk and once with 131071 bytes, a size that is not a power of two.
  for (const std::size_t chunk : {TcpOptions{}.readChunk, std::size_t{131071}}) {
    SCOPED_TRACE(chunk);
    TcpOptions options;
    options.receiveBuffer = 4 << 20;  // the whole backlog waits in the server's socket
    options.readChunk = chunk;
    server.setOptions(options);
    serverLog.limit = 0;  // the owner takes nothing until the backlog is in place
    clients.push_back(connectClient(clientLog));
    ++id;
    std::string sent;
    // Sends 4 KiB blocks until three chunks are queued, with a cap on rounds; a send may take
    // fewer bytes than given, and only those are recorded in sent.
    for (int i = 0; sent.size() < 3 * chunk && i < 100000; ++i) {
      std::string block(4096, static_cast<char>('a' + i % 26));
      sent.append(block, 0, clients.back()->send(block));
      // poll lets the loop run between blocks, so the client can pass its queued bytes on to the
      // socket.
      loop.poll();
    }
    ASSERT_GE(sent.size(), 3 * chunk);
    serverLog.chunkSizes.clear();
    // Unlimited again; resumeReading restarts the connection that was held at 0.
    serverLog.limit = static_cast<std::size_t>(-1);
    server.resumeReading(id);
    ASSERT_TRUE(runUntil(loop, [&] { return serverLog.received[id].size() == sent.size(); }));
    EXPECT_TRUE(serverLog.received[id] == sent);
    // Three chunks are waiting, so at least one read must come out at the full chunk size and none
    // above it.
    EXPECT_EQ(*std::max_element(serverLog.chunkSizes.begin(), serverLog.chunkSizes.end()), chunk);
  }
}

TEST_F(TcpTest, ShortSendsAndReadyToSendUnderAReaderThatStops) {
  ClientLog clientLog;
  auto client = connectClient(clientLog);
  serverLog.limit = 0;  // the server's owner stops reading
  // 64 KiB filled each round with a pattern that depends on the round, so any reordering would
  // show.
  std::string block(64 * 1024, '\0');
  std::string sent;
  std::size_t taken = 0;
  int round = 0;
  // Fill every buffer on the way until the client's socket takes less than given.
  do {
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(round * 7 + i);
    // Sent as two halves in one call; taken counts bytes from both.
    taken = client->send(block.substr(0, block.size() / 2), block.substr(block.size() / 2));
    sent.append(block, 0, taken);
    ++round;
    loop.poll();
  } while (taken == block.size() && round < 10000);
  ASSERT_LT(taken, block.size());
  // After a short send the client is marked blocked until it can write again.
  EXPECT_TRUE(client->sendBlocked());
  // Counted before resuming, so a ready event raised after the unblock can be told apart from
  // earlier ones.
  std::size_t readyBefore = std::count(clientLog.events.begin(), clientLog.events.end(), "ready");

  serverLog.limit = static_cast<std::size_t>(-1);
  server.resumeReading(1);
  // A new ready event shows that the client's queued bytes have drained and it may send again.
  ASSERT_TRUE(runUntil(loop, [&] {
    return std::count(clientLog.events.begin(), clientLog.events.end(), "ready") >
           static_cast<long>(readyBefore);
  }));
  EXPECT_FALSE(client->sendBlocked());
  ASSERT_TRUE(runUntil(loop, [&] { return serverLog.received[1].size() == sent.size(); }));
  EXPECT_TRUE(serverLog.received[1] == sent);  // nothing lost, nothing reordered
}

TEST_F(TcpTest, AResetFromThePeerIsAnErrorThenADisconnect) {
  ClientLog clientLog;
  auto client = std::make_unique<TcpClient>(loop);
  client->setHandlers(clientLog.handlers());
  TcpOptions abortive;
  // With linger off, the test expects disconnect to reset the link rather than end it in order.
  abortive.linger = false;
  abortive.noDelay = true;
  abortive.keepAlive = true;
  abortive.keepAliveTime = 2000ms;
  client->setOptions(abortive);
  ASSERT_TRUE(client->connect("127.0.0.1", port));
  ASSERT_TRUE(runUntil(loop, [&] { return client->connected() && server.connectionCount() == 1; }));
  client->disconnect();
  ASSERT_TRUE(runUntil(loop, [&] { return server.connectionCount() == 0; }));
  // The last two server events: the error with ECONNRESET, then the disconnect with the same code.
  std::vector<std::string> tail(serverLog.events.end() - 2, serverLog.events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"error 1 " + std::to_string(ECONNRESET),
                                            "disconnected 1 " + std::to_string(ECONNRESET)}));
}

TEST_F(TcpTest, AClientMayReconnectFromItsDisconnectedEvent) {
  ClientLog clientLog;
  TcpClient client(loop);
  TcpClientHandlers handlers = clientLog.handlers();
  int links = 0;
  handlers.onConnected = [&] { ++links; };
  handlers.onDisconnected = [&](int, const std::string&) {
    // Reconnecting from inside onDisconnected must work; links < 2 stops after the second link.
    if (links < 2) client.connect("127.0.0.1", port);
  };
  client.setHandlers(handlers);
  ASSERT_TRUE(client.connect("127.0.0.1", port));
  ASSERT_TRUE(runUntil(loop, [&] { return server.connected(1); }));
  server.disconnect(1);
  // Two links made, and the client is connected again.
  ASSERT_TRUE(runUntil(loop, [&] { return links == 2 && client.connected(); }));
  ASSERT_TRUE(runUntil(loop, [&] { return server.connectionCount() == 1; }));
}

TEST_F(TcpTest, ComponentsMayBeDestroyedInsideTheirOwnHandlers) {
  // A client freed when its link drops (as the gateway frees a link's component).
  auto client = std::make_unique<TcpClient>(loop);
  TcpClientHandlers handlers;
  bool freed = false;
  handlers.onDisconnected = [&](int, const std::string&) {
    // The client is destroyed inside its own handler; the loop must go on without touching it.
    client.reset();
    freed = true;
  };
  client->setHandlers(handlers);
  ASSERT_TRUE(client->connect("127.0.0.1", port));
  ASSERT_TRUE(runUntil(loop, [&] { return server.connected(1); }));
  server.disconnect(1);
  ASSERT_TRUE(runUntil(loop, [&] { return freed; }));

  // A server freed by its first received bytes, with a second connection still open.
  auto owned = std::make_unique<TcpServer>(loop);
  TcpServerHandlers serverHandlers;
  // owned.reset runs inside the server's own read handler, while b's connection is still open.
  serverHandlers.onDataIn = [&](ConnectionId, std::string_view) { owned.reset(); };
  owned->setHandlers(serverHandlers);
  ASSERT_TRUE(owned->listen(0, "127.0.0.1"));
  ClientLog first;
  ClientLog second;
  TcpClient a(loop);
  TcpClient b(loop);
  a.setHandlers(first.handlers());
  b.setHandlers(second.handlers());
  a.connect("127.0.0.1", owned->localPort());
  b.connect("127.0.0.1", owned->localPort());
  ASSERT_TRUE(runUntil(loop, [&] { return owned->connectionCount() == 2; }));
  a.send("bye");
  ASSERT_TRUE(runUntil(loop, [&] { return owned == nullptr; }));
  // Both peers see the connections end.
  ASSERT_TRUE(runUntil(loop, [&] { return !a.connected() && !b.connected(); }));
}

TEST_F(TcpTest, ClientFreedRightAfterItsOwnDisconnectGetsNoEvent) {
  ClientLog log;
  auto client = std::make_unique<TcpClient>(loop);
  client->setHandlers(log.handlers());
  ASSERT_TRUE(client->connect("127.0.0.1", port));
  ASSERT_TRUE(runUntil(loop, [&] { return client->connected(); }));
  client->disconnect();
  client.reset();  // the disconnect event is still on its way
  ASSERT_TRUE(runUntil(loop, [&] { return server.connectionCount() == 0; }));
  loop.poll();
  // The log stops at connected and ready: no disconnected event reached the freed client.
  EXPECT_EQ(log.events, (std::vector<std::string>{"connected", "ready"}));
}

TEST(TcpServerNumbers, AThousandConnectionsAreNumberedAndFreedNumbersReused) {
  // A thousand server sockets plus a thousand clients need more than 2000 descriptors in this one
  // process.
  ASSERT_GE(raiseOpenFileLimit(8192), 2100);
  EventLoop loop;
  TcpServer server(loop);
  ServerLog log;
  server.setHandlers(log.handlers());
  // The default maximum is 1000 connections.
  EXPECT_EQ(server.maxConnections(), 1000);
  ASSERT_TRUE(server.listen(0, "127.0.0.1"));
  // The number a client got, found by its local port.
  std::vector<std::unique_ptr<TcpClient>> clients;
  // 1004 logs: the first 1000 clients, three newcomers, and one beyond the limit. The vector is
  // sized up front, so its elements never move while handlers point into them.
  std::vector<ClientLog> logs(1004);
  auto add = [&] {
    clients.push_back(std::make_unique<TcpClient>(loop));
    clients.back()->setHandlers(logs[clients.size() - 1].handlers());
    clients.back()->connect("127.0.0.1", server.localPort());
  };
  for (int i = 0; i < 1000; ++i) add();
  ASSERT_TRUE(runUntil(loop, [&] { return server.connectionCount() == 1000; }));
  for (ConnectionId id = 1; id <= 1000; ++id) ASSERT_TRUE(server.connected(id)) << id;

  // Finds a client's number by matching the server's remote port to the client's local port; gives
  // 0 if none match.
  auto numberOf = [&](const TcpClient& client) {
    for (ConnectionId id = 1; id <= 1000; ++id)
      if (server.remotePort(id) == client.localPort()) return id;
    return 0;
  };
  // Close the clients holding numbers 500, 17 and 5; newcomers get 5, 17, 500 in turn.
  for (ConnectionId gone : {500, 17, 5}) {
    for (auto& client : clients)
      if (client->connected() && numberOf(*client) == gone) client->disconnect();
  }
  // Three ends leave 997.
  ASSERT_TRUE(runUntil(loop, [&] { return server.connectionCount() == 997; }));
  int count = 997;
  // Newcomers are added and waited for one at a time, so each takes the lowest number free at that
  // moment.
  for (ConnectionId expected : {5, 17, 500}) {
    add();
    ++count;
    ASSERT_TRUE(runUntil(loop, [&] { return server.connectionCount() == count; }));
    EXPECT_EQ(numberOf(*clients.back()), expected);
  }
  // Full: the next request is closed at once.
  std::size_t eventsBefore = log.events.size();
  add();
  // The 1004th client sees connected, ready, and then its end, because the server closed it
  // without a number.
  ASSERT_TRUE(runUntil(loop, [&] { return logs[1003].events.size() >= 3; }));
  EXPECT_EQ(logs[1003].events.back(), "disconnected 0");
  EXPECT_EQ(server.connectionCount(), 1000);
  // No server event for the client beyond the limit.
  EXPECT_EQ(log.events.size(), eventsBefore);

  // Every connection still carries data to its own number.
  for (auto& client : clients)
    if (client->connected()) client->send("x" + std::to_string(numberOf(*client)));
  // Each client sends its own number, so bytes arriving at the wrong number would show.
  ASSERT_TRUE(runUntil(
      loop,
      [&] {
        for (ConnectionId id = 1; id <= 1000; ++id)
          if (log.received[id] != "x" + std::to_string(id)) return false;
        return true;
      },
      test::kHangDeadline));
  server.disconnectAll();
  ASSERT_TRUE(runUntil(loop, [&] { return server.connectionCount() == 0; }));
}

// The owner picks a new connection's number among the free ones; a pick that is not free
// gives the lowest.
TEST(TcpServerNumbers, TheOwnerMayChooseAmongTheFreeNumbers) {
  EventLoop loop;
  TcpServer server(loop);
  // Limit 4 keeps the offered sets small enough to compare whole.
  server.setMaxConnections(4);
  ServerLog log;
  TcpServerHandlers h = log.handlers();
  std::vector<std::set<ConnectionId>> offered;
  ConnectionId pick = 0;
  // chooseNumber gets the free numbers and returns one; the test records each set it was offered.
  h.chooseNumber = [&](const std::set<ConnectionId>& free) {
    offered.push_back(free);
    return pick;
  };
  server.setHandlers(std::move(h));
  ASSERT_TRUE(server.listen(0, "127.0.0.1"));
  std::vector<std::unique_ptr<TcpClient>> clients;
  // Connects one client with the given pick and returns the number it got, or 0 if the wait timed
  // out.
  const auto numberOfNext = [&](ConnectionId chosen) {
    pick = chosen;
    clients.push_back(std::make_unique<TcpClient>(loop));
    clients.back()->connect("127.0.0.1", server.localPort());
    const auto taken = static_cast<int>(clients.size());
    if (!runUntil(loop,
                  [&] { return server.connectionCount() == taken && clients.back()->connected(); }))
      return 0;
    for (ConnectionId id = 1; id <= 4; ++id)
      if (server.remotePort(id) == clients.back()->localPort()) return id;
    return 0;
  };
  // All four numbers are free, so the pick of 3 is honoured.
  EXPECT_EQ(numberOfNext(3), 3);
  EXPECT_EQ(numberOfNext(3), 1) << "taken: the lowest free";
  EXPECT_EQ(numberOfNext(9), 2) << "no such number: the lowest free";
  ASSERT_EQ(offered.size(), 3u);
  EXPECT_EQ(offered[0], (std::set<ConnectionId>{1, 2, 3, 4}));
  // With 3 and 1 taken, 2 and 4 were offered; the pick of 9 is not among them, so 2 was given.
  EXPECT_EQ(offered[2], (std::set<ConnectionId>{2, 4}));

  // 0: refused after all, on the numbers it was offered; no number taken, no event.
  const std::size_t events = log.events.size();
  pick = 0;
  ClientLog refused;
  TcpClient other(loop);
  other.setHandlers(refused.handlers());
  ASSERT_TRUE(other.connect("127.0.0.1", server.localPort()));
  ASSERT_TRUE(runUntil(loop, [&] {
    return !refused.events.empty() && refused.events.back().rfind("disconnected", 0) == 0;
  }));
  // chooseNumber was still called for the refused peer.
  EXPECT_EQ(offered.size(), 4u);
  EXPECT_EQ(log.events.size(), events);
  EXPECT_EQ(server.connectionCount(), 3);
  // Number 4 stays free.
  EXPECT_FALSE(server.connected(4));
}

}  // namespace
}  // namespace vyr4::plat
