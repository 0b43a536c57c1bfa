// Stand-ins of the application services not built yet, as the main window drives them: the user
// service and the alarm manager. Each runs its thread and answers the main window's operations;
// their hub protocols are not part of this build yet.
// Thread: see ServiceThreadControl; getters and hand-overs any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "server/core/main/idle_service.h"

namespace vyr4 {

// The user service.
class PlainIdleService final : public IdleServiceThread, public PlainService {
 public:
  explicit PlainIdleService(std::string name) : IdleServiceThread(std::move(name)) {}
  std::int32_t Init() override { return 0; }
};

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
