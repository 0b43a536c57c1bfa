// The application services as the main window drives them: the programming-terminal service,
// the shift-lead configuration and user services, the alarm manager and the desk-application
// link. Each runs its thread and answers the main window's operations; their hub protocols are not
// part of this build yet. Thread: see ServiceThreadControl; getters and hand-overs any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "server/core/main/idle_service.h"

namespace vyr4 {

class TVyr4OvanoProgServer final : public IdleServiceThread, public ProgService {
 public:
  TVyr4OvanoProgServer() : IdleServiceThread("ProgSrv") {}
  void Init(std::int32_t hubPort) override { hubPort_.store(hubPort); }
  std::int32_t TakeStatistic(int slot) override {
    return slot == 0 ? framesReceived_.exchange(0) : 0;
  }

 private:
  std::atomic<std::int32_t> hubPort_{0};
  std::atomic<std::int32_t> framesReceived_{0};
};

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
