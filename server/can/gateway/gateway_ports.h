// What the gateway engine needs of the world around it: the TCP links per controller and
// line, the two UDP sockets, the hourly recording file and the customer's TAN and destination
// files. The gateway thread adapts real sockets and files; tests and the fuzz target give
// fakes.
//
// Thread: every method on the thread that drives the engine (the gateway's loop).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "lib/can/can_frame.h"

namespace vyr4 {

// Settings of one TCP link, applied at its next connect.
struct LinkSettings {
  // A CC link's send buffer: frames for a controller are few and small.
  static constexpr std::size_t kCcSendBuffer = 256 * 1024;
  // The local link's: it must hold what the controllers send while the hub's CAN stream waits
  // for a subscriber (up to kCanSlowReaderMs) at the gateway's highest rate.
  static constexpr std::size_t kLocalSendBuffer = 16 * 1024 * 1024;

  std::string host;
  std::uint16_t port = 0;
  std::chrono::milliseconds timeout{3000};
  std::chrono::milliseconds keepAliveTime{2000};
  std::size_t sendBuffer = kCcSendBuffer;  // bytes queued before frames are refused
};

enum class LinkState { kDisconnected, kConnecting, kConnected };

// Results of handing a frame to a link.
enum class LinkSend {
  kTaken,     // the whole frame is queued for the socket
  kNotTaken,  // the link's send buffer cannot take the whole frame: nothing of it queued
  kNoLink,    // the slot has no link component
  kDown,      // the link is not connected
};

// One frame handed to a link in consecutive parts (a header built apart, the frame's bytes...).
using FrameParts = std::span<const std::span<const std::uint8_t>>;

// The TCP links, slot (controller 0-255, line 0-1); slot (255, 0) is the local link to the hub.
// Events of a link come back to the engine as GatewayEngine::OnLink... calls.
class GatewayLinks {
 public:
  virtual ~GatewayLinks() = default;
  virtual bool Exists(std::uint8_t cc, std::uint8_t line) const = 0;
  // Makes the link component of a slot; false when it cannot be made.
  virtual bool Make(std::uint8_t cc, std::uint8_t line) = 0;
  virtual void Configure(std::uint8_t cc, std::uint8_t line, const LinkSettings& settings) = 0;
  virtual void SetKeepAliveTime(std::uint8_t cc, std::uint8_t line,
                                std::chrono::milliseconds time) = 0;
  virtual LinkState State(std::uint8_t cc, std::uint8_t line) const = 0;
  // Starts a connect (never blocks); the outcome comes back as an event.
  virtual void Connect(std::uint8_t cc, std::uint8_t line) = 0;
  // Ends the link or the attempt; whatever is still queued is dropped.
  virtual void Disconnect(std::uint8_t cc, std::uint8_t line) = 0;
  virtual void Destroy(std::uint8_t cc, std::uint8_t line) = 0;
  // Queues one whole frame, its parts one after the other, or nothing of it.
  virtual LinkSend Send(std::uint8_t cc, std::uint8_t line, FrameParts parts) = 0;
  // Hands what the links queued to their sockets (the end of a burst).
  virtual void Flush() = 0;
  virtual std::string RemoteHost(std::uint8_t cc, std::uint8_t line) const = 0;
  virtual std::uint16_t RemotePort(std::uint8_t cc, std::uint8_t line) const = 0;
};

// The two UDP sockets: A on the discovery port, B on the hub port (broadcasts allowed).
class GatewayUdp {
 public:
  enum Socket { kA = 0, kB = 1 };
  virtual ~GatewayUdp() = default;
  // Opens (an open socket stays as it is); false when it cannot be bound.
  virtual bool Open(Socket socket, std::uint16_t port) = 0;
  virtual void Close(Socket socket) = 0;
  virtual bool Active(Socket socket) const = 0;
  virtual void SendTo(Socket socket, std::span<const std::uint8_t> bytes, const std::string& host,
                      std::uint16_t port) = 0;
};

// The hourly recording file. Results: 0 written, 3 the file cannot be opened or written.
class FrameRecorder {
 public:
  virtual ~FrameRecorder() = default;
  // The customer folder whose "CAN-Data" receives the files.
  virtual void SetFolder(const std::filesystem::path& customerDir) = 0;
  // Queues the frame's records in the file of the hour of its reception time.
  virtual int Write(const canmsg40_stuct& frame) = 0;
  // Hands the queued records to the file.
  virtual int Flush() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
};

// The answer of a destination lookup.
struct DestinationLookup {
  bool loaded = false;  // the destination file could be read
  bool found = false;
  std::string name;  // UTF-8, when found
};

// `Vyr4xMaxTAN.kvd` and `Vyr4Destinations.kvd` of the customer folder.
class GatewayFiles {
 public:
  using TanTable = std::array<std::uint32_t, 256>;
  virtual ~GatewayFiles() = default;
  virtual void SetFolder(const std::filesystem::path& customerDir) = 0;
  // The stored table; entries the file does not hold are 0 (all 0 without a file).
  virtual TanTable LoadMaxTan() = 0;
  // Notes a changed entry (memory only: the engine holds the gateway lock, which file work
  // must never be done under). The owner writes what was noted once the lock is released.
  virtual void NoteMaxTan(std::uint8_t cc, std::uint32_t tan) = 0;
  virtual DestinationLookup FindDestination(std::uint32_t number, double now) = 0;
};

}  // namespace vyr4
