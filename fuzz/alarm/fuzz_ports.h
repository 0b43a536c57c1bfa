// AlarmPorts for the alarm manager's fuzz targets: every text and CAN frame that leaves must
// make one whole hub frame; mails are taken and answered at once, alternately failed and sent.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/hubclient/vyr4x_ovconnect.h"
#include "lib/protocol/hub_frame.h"
#include "server/services/alarm/alarm_engine.h"

namespace vyr4::fuzzing {

inline void CheckOneFrame(const std::string& bytes) {
  std::string_view rest(bytes);
  vyr4csdatamsg msg;
  std::size_t size = 0;
  if (take_hub_frame(rest, kHubMaxConId, msg, size) != HubFrameCheck::kComplete) std::abort();
  if (size != bytes.size()) std::abort();
}

class FuzzPorts final : public alarm::AlarmPorts {
 public:
  FuzzPorts() {
    hub_.ClTyp = 25;
    hub_.IsServer = true;
  }
  bool SendCan(const canmsg40_stuct& frame) override {
    CheckOneFrame(hub_.CANout(frame));
    return true;
  }
  bool SendText(const std::string& text) override {
    CheckOneFrame(hub_.dataout(text));
    return true;
  }
  std::uint8_t CcOfZone(std::uint8_t zone) override { return zone % 3; }
  std::int32_t FrameRate(std::uint8_t cc, int line) override { return cc == 1 ? -1 : line - 2; }
  void Activity(const std::u16string&) override {}
  void Log(const std::u16string&) override {}
  bool QueueMail(QueuedMail, std::function<void(bool)> done) override {
    done((++mails_ & 1) == 0);
    return true;
  }

 private:
  TVyr4xOvConnect hub_;
  unsigned mails_ = 0;
};

}  // namespace vyr4::fuzzing
