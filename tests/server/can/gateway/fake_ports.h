// Recording fakes of the gateway engine's links, UDP sockets and customer files, for the
// engine's unit tests and the fuzz target. Each keeps what was sent, whole frame by frame.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "server/can/gateway/gateway_ports.h"

namespace vyr4::gwtest {

// Links live in a std::map keyed by the (cc, line) pair. Make, Configure, SetKeepAliveTime,
// Connect, Disconnect and at() create a missing entry through operator[], so a test can set a
// link's state before the engine touches it. Exists, State, Send, RemoteHost and RemotePort only
// look links up and never create one.
class FakeLinks final : public GatewayLinks {
 public:
  struct Link {
    LinkSettings settings;
    LinkState state = LinkState::kDisconnected;
    std::vector<std::string> sent;
    // SIZE_MAX means unlimited, and then the room is never reduced. Example: with room 50, a
    // 40-byte frame is taken and leaves 10, and the next 40-byte frame returns kNotTaken and is
    // not recorded.
    std::size_t room = SIZE_MAX;  // bytes the link still takes
    // Call counters, so tests can check that a link was connected, disconnected or configured once
    // and not again.
    int connects = 0;
    int disconnects = 0;
    int configures = 0;
  };

  bool Exists(std::uint8_t cc, std::uint8_t line) const override {
    return links.count({cc, line}) != 0;
  }
  bool Make(std::uint8_t cc, std::uint8_t line) override {
    // operator[] adds a disconnected link with unlimited room. Make returns true even when the
    // link already exists, and then keeps its state and counters.
    links[{cc, line}];
    return true;
  }
  void Configure(std::uint8_t cc, std::uint8_t line, const LinkSettings& s) override {
    // Replaces every setting, including a keepAliveTime set earlier by SetKeepAliveTime.
    links[{cc, line}].settings = s;
    ++links[{cc, line}].configures;
  }
  void SetKeepAliveTime(std::uint8_t cc, std::uint8_t line, std::chrono::milliseconds t) override {
    links[{cc, line}].settings.keepAliveTime = t;
  }
  LinkState State(std::uint8_t cc, std::uint8_t line) const override {
    auto it = links.find({cc, line});
    // An unknown link reads as disconnected without being created.
    return it == links.end() ? LinkState::kDisconnected : it->second.state;
  }
  void Connect(std::uint8_t cc, std::uint8_t line) override {
    Link& l = links[{cc, line}];
    // Connect only reaches kConnecting. A test must set kConnected itself before Send will take
    // frames.
    l.state = LinkState::kConnecting;
    ++l.connects;
  }
  void Disconnect(std::uint8_t cc, std::uint8_t line) override {
    Link& l = links[{cc, line}];
    l.state = LinkState::kDisconnected;
    ++l.disconnects;
  }
  void Destroy(std::uint8_t cc, std::uint8_t line) override { links.erase({cc, line}); }
  // The checks run in order: no link gives kNoLink, a link not connected gives kDown, then room is
  // checked. The parts are joined first, so each frame is refused whole or stored as one entry of
  // `sent`, never split.
  LinkSend Send(std::uint8_t cc, std::uint8_t line, FrameParts parts) override {
    auto found = links.find({cc, line});
    if (found == links.end()) return LinkSend::kNoLink;
    Link& l = found->second;
    if (l.state != LinkState::kConnected) return LinkSend::kDown;
    std::string bytes;
    for (const auto& part : parts) bytes.append(part.begin(), part.end());
    if (bytes.size() > l.room) return LinkSend::kNotTaken;
    if (l.room != SIZE_MAX) l.room -= bytes.size();
    l.sent.push_back(std::move(bytes));
    return LinkSend::kTaken;
  }
  // Only counts calls, for tests that check the engine flushed.
  void Flush() override { ++flushes; }
  std::string RemoteHost(std::uint8_t cc, std::uint8_t line) const override {
    auto it = links.find({cc, line});
    return it == links.end() ? std::string() : it->second.settings.host;
  }
  std::uint16_t RemotePort(std::uint8_t cc, std::uint8_t line) const override {
    auto it = links.find({cc, line});
    return it == links.end() ? 0 : it->second.settings.port;
  }

  // Creates the link if it is missing, so a test that only reads a link also makes Exists true for
  // it.
  Link& at(std::uint8_t cc, std::uint8_t line) { return links[{cc, line}]; }
  std::vector<std::string> TakeSent(std::uint8_t cc, std::uint8_t line) {
    // Returns the frames sent so far and leaves the list empty, so the next call sees only later
    // frames.
    return std::exchange(at(cc, line).sent, {});
  }

  std::map<std::pair<std::uint8_t, std::uint8_t>, Link> links;
  int flushes = 0;
};

// Socket values index two-element arrays, so only the two values 0 and 1 fit. Each send is
// recorded as a Datagram with its destination.
class FakeUdp final : public GatewayUdp {
 public:
  struct Datagram {
    int socket;
    std::string bytes;
    std::string host;
    std::uint16_t port;
  };
  bool Open(Socket s, std::uint16_t port) override {
    // Only refusedPort fails. Tests set it to a port the engine opens to make Init fail.
    if (port == refusedPort) return false;
    active[s] = true;
    ports[s] = port;
    return true;
  }
  // Close clears only the active flag. The port recorded by Open stays.
  void Close(Socket s) override { active[s] = false; }
  bool Active(Socket s) const override { return active[s]; }
  void SendTo(Socket s, std::span<const std::uint8_t> bytes, const std::string& host,
              std::uint16_t port) override {
    // Copies the payload and records every send. The engine gets no result back.
    sent.push_back({s, std::string(bytes.begin(), bytes.end()), host, port});
  }
  std::array<bool, 2> active{};
  std::uint16_t refusedPort = 0;  // a port that cannot be bound
  std::array<std::uint16_t, 2> ports{};
  std::vector<Datagram> sent;
};

// The TAN table is shared between LoadMaxTan and NoteMaxTan, so an engine restarted in the same
// test reads back what it noted before. `saves` counts the notes.
class FakeFiles final : public GatewayFiles {
 public:
  void SetFolder(const std::filesystem::path&) override {}
  TanTable LoadMaxTan() override { return stored; }
  void NoteMaxTan(std::uint8_t cc, std::uint32_t tan) override {
    ++saves;
    stored[cc] = tan;
  }
  // The double argument is ignored. A name is found only when destinationsLoaded is set and the
  // number is in the map. Otherwise `found` keeps its default.
  DestinationLookup FindDestination(std::uint32_t number, double) override {
    DestinationLookup r;
    r.loaded = destinationsLoaded;
    auto it = destinations.find(number);
    if (r.loaded && it != destinations.end()) {
      r.found = true;
      r.name = it->second;
    }
    return r;
  }
  TanTable stored{};
  int saves = 0;
  bool destinationsLoaded = true;
  std::map<std::uint32_t, std::string> destinations;
};

// Keeps the frames in memory (kind, length and bytes as written).
class FakeRecorder final : public FrameRecorder {
 public:
  void SetFolder(const std::filesystem::path&) override {}
  // Copies at least 38 bytes and at most canframe::kMaxLength. A 30-byte frame is recorded as 38
  // bytes, including bytes of the struct past its length, and a 75-byte frame as 75. It always
  // returns 0.
  int Write(const canmsg40_stuct& f) override {
    std::size_t n = f.length() < 38 ? 38 : f.length();
    if (n > canframe::kMaxLength) n = canframe::kMaxLength;
    frames.push_back(
        {std::string(f.b.begin(), f.b.begin() + static_cast<long>(n)), f.controller(), f.line()});
    return 0;
  }
  int Flush() override {
    ++flushes;
    return 0;
  }
  // Close only clears `open`. Write still records afterwards.
  void Close() override { open = false; }
  bool IsOpen() const override { return open; }
  struct Rec {
    std::string bytes;  // at least 38 bytes: the head record's frame part
    std::uint8_t cc;
    std::uint8_t line;
  };
  std::vector<Rec> frames;
  int flushes = 0;
  // Starts open, so IsOpen is true until Close is called.
  bool open = true;
};

}  // namespace vyr4::gwtest
