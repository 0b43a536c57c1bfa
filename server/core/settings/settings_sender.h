// Where the settings service's replies to settings clients go: its hub link, or a fake in
// tests.
// Thread: the main loop's thread.
#pragma once

#include <string>

namespace vyr4 {

class SettingsSender {
 public:
  virtual ~SettingsSender() = default;
  // Link state: 0 disconnected, 1 TCP connected, 2 ready to send, 3 identified.
  virtual int Connected() const = 0;
  // One text frame to connection number 0 (every settings client), handed to the socket at
  // once; dropped when the link cannot take it.
  virtual void SendText(const std::string& payload) = 0;
};

}  // namespace vyr4
