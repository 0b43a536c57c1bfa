// Glue between the main window and the central server's own components: the hub thread and
// the settings service seen through the interfaces the main window drives, and the main
// window seen through the interface the settings service calls back.
// Thread: the main loop's thread, except the hub getters (any thread).
#pragma once

#include "server/core/hub/ovano_cs.h"
#include "server/core/main/tmain.h"
#include "server/core/settings/settings_owner.h"
#include "server/core/settings/settings_server.h"

namespace vyr4 {

class HubServiceAdapter final : public HubService {
 public:
  HubServiceAdapter(TVyr4OvanoCS& cs, SettingsControl& settings) : cs_(cs), settings_(settings) {}

  void Start() override { cs_.Start(); }
  void RequestTerminate() override { cs_.RequestTerminate(); }
  bool HasBegun() const override { return cs_.started(); }
  bool HasEnded() const override { return cs_.finished(); }
  bool WaitForEnd(std::chrono::milliseconds timeout) override { return cs_.joinFor(timeout); }

  void Init() override { cs_.Init(HubConfigFromSettings(settings_.GetProperties())); }
  // The hub runs a cycle whenever data arrives and at least every 15 ms by itself; the wake-up
  // only brings the next one forward.
  bool IsWaiting() const override { return cs_.IsWaiting(); }
  void WakeUp() override { cs_.WakeUp(); }
  int GetConnectionCount(int listener) const override { return cs_.GetConnectionCount(listener); }
  std::uint8_t GetConnectionType(int id) const override { return cs_.GetConnectionType(id); }
  std::string GetRemoteHost(int id) const override { return cs_.GetRemoteHost(id); }
  int GetRemotePort(int id) const override { return cs_.GetRemotePort(id); }
  std::int32_t TakeStatistic(int slot) override { return cs_.TakeStatistic(slot); }
  std::uint64_t CycleCount() const override { return cs_.CycleCount(); }
  bool QueueTransmit(int id, std::span<const std::uint8_t> bytes) override {
    return cs_.QueueTransmit(id, bytes);
  }

 private:
  TVyr4OvanoCS& cs_;
  SettingsControl& settings_;
};

class SettingsServiceAdapter final : public SettingsControl {
 public:
  explicit SettingsServiceAdapter(TSettingsServer& settings) : settings_(settings) {}
  void ReloadSettings() override { settings_.ReloadSettings(); }
  OvanoProperties GetProperties() const override { return settings_.GetProperties(); }
  void StartSettingsLink() override { settings_.StartSettingsLink(); }
  void StopSettingsLink() override { settings_.StopSettingsLink(); }
  void ApplySettings() override { settings_.ApplySettings(); }

 private:
  TSettingsServer& settings_;
};

// The main window as the settings service sees it; bound once the window exists.
class MainWindowOwner final : public SettingsOwner {
 public:
  explicit MainWindowOwner(HostProcessControl& processes) : processes_(processes) {}
  void bind(TMain& main) { main_ = &main; }

  void CustomerSelected(int flag) override { main_->CustomerSelected(flag); }
  void AddOperatorLine(const std::u16string& line) override { main_->form().Memo1.add(line); }
  void ShowCustomer(const std::u16string& name) override { main_->form().Edit1.setText(name); }
  ConnectionDisplay GetConnectionDisplay() override;
  void StopProgram(const std::string& executable) override { processes_.Kill(executable); }
  bool StartProgram(const std::string& executable, const std::vector<std::string>& args) override {
    return processes_.Start(executable, args);
  }
  void CloseServer() override { main_->FormCloseQuery(); }
  std::string RemoteAddress(int connection) override { return main_->GetHubRemoteHost(connection); }

 private:
  HostProcessControl& processes_;
  TMain* main_ = nullptr;
};

}  // namespace vyr4
