// What the hub engine needs of a listener: numbered connections it can send to, close and
// resume reading on. The hub service adapts the platform's TcpServer to it; tests and the
// fuzz target use fakes.
// Thread: the hub thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace vyr4 {

class HubLink {
 public:
  // Bytes the connection took now (a wrapped ring's backlog in two parts, one call).
  virtual std::size_t Send(int n, std::span<const std::uint8_t> first,
                           std::span<const std::uint8_t> second) = 0;
  // True after a short send until the connection is ready to send again.
  virtual bool SendBlocked(int n) const = 0;
  virtual void Disconnect(int n) = 0;
  virtual void ResumeReading(int n) = 0;
  virtual std::string RemoteHost(int n) const = 0;
  virtual int RemotePort(int n) const = 0;
  virtual int ConnectionCount() const = 0;

 protected:
  ~HubLink() = default;
};

// Where the hub's operator-visible lines go: the main window's two memos and the log
// `Kelvo4_Ovano`. Unset sinks drop their lines. Called on the hub thread.
struct HubSinks {
  std::function<void(const std::string&)> memo1;  // CAN input errors
  std::function<void(const std::string&)> memo2;  // hub frame errors and dropped frames
  std::function<void(const std::string&)> log;    // connections, identifications, send faults
};

// True for an IPv4 address in 127.0.0.0/8 and for ::1 (also in IPv4-mapped form).
bool IsLoopbackAddress(const std::string& address);

}  // namespace vyr4
