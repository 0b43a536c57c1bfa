// Stand-in of the application service not built yet, as the main window drives it: the alarm
// manager. It runs its thread and answers the main window's operations; its hub protocol is not
// part of this build yet.
// Thread: see ServiceThreadControl; getters and hand-overs any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "server/core/main/idle_service.h"

namespace vyr4 {

class TVyr4OvanoAlMaSrv final : public IdleServiceThread, public AlarmService {
 public:
  TVyr4OvanoAlMaSrv() : IdleServiceThread("AlMaSrv") {}
  std::int32_t Init() override { return 0; }
  bool TakePopupList(std::string& list) override;
  // "popupIDidx=-1;" while no alarm has a popup for the client.
  std::string GetPopupIndex(const std::string&) override { return "popupIDidx=-1;"; }
  bool TakePopupDefinitionsChanged() override { return definitionsChanged_.exchange(false); }

 private:
  std::mutex mutex_;
  std::string popupList_;
  bool popupListChanged_ = false;
  std::atomic<bool> definitionsChanged_{false};
};

}  // namespace vyr4
