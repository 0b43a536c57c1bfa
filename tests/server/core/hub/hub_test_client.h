// A hub client for the end-to-end tests: a blocking socket to 127.0.0.1 and the hub client
// component (TVyr4xOvConnect) that parses what arrives. Waits always have a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "lib/hubclient/vyr4x_ovconnect.h"

namespace vyr4::hubtest {

using namespace std::chrono_literals;

// Polls `done` until it holds or the deadline passes.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline = 5000ms);

// A raw socket connected to 127.0.0.1:port (-1 on failure); receive time-out 50 ms.
int ConnectLoopback(std::uint16_t port);

class HubTestClient {
 public:
  HubTestClient(std::uint16_t port, int clTyp, bool host);
  ~HubTestClient();
  HubTestClient(const HubTestClient&) = delete;
  HubTestClient& operator=(const HubTestClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Waits for the hub's identify request and answers it; the connection number the hub gave
  // is in `number`.
  bool Identify();
  void Send(const std::string& bytes);
  // A frame built by the component (type, payload), addressed to `conid` when a host.
  void SendFrame(std::uint8_t type, const std::string& payload, std::uint16_t conid = 0);
  // The next frame the component accepted, or nullopt after the deadline.
  std::optional<vyr4csdatamsg> Next(std::chrono::milliseconds deadline = 5000ms);
  // The next frame that is not "sendok".
  std::optional<vyr4csdatamsg> NextData(std::chrono::milliseconds deadline = 5000ms);
  // True when the hub closed the connection within the deadline.
  bool WaitClosed(std::chrono::milliseconds deadline);
  void Close();

  int number = 0;
  TVyr4xOvConnect conn;

 private:
  bool ReadSome();
  int fd_ = -1;
  bool eof_ = false;
  std::deque<vyr4csdatamsg> frames_;
};

}  // namespace vyr4::hubtest
