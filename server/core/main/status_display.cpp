// The status display (Timer1, once a second) and the host watchdog (every 11th tick).
#include <string>

#include "lib/protocol/hub_frame.h"
#include "lib/text/convert.h"
#include "server/core/main/tmain.h"

namespace vyr4 {

namespace {

constexpr int kMaxConnectionId = 1000;
constexpr std::size_t kMemoLimit = 2000;
constexpr std::size_t kWatchdogMemoLimit = 500;
constexpr int kHeartbeatEvery = 17;
constexpr int kWatchdogEvery = 11;
constexpr int kStalledPassLimit = 10;
constexpr int kHubHeartbeatRow = 31;  // hub slot 1

}  // namespace

void TMain::UpdateStatus() {
  HubService& hub = *services_.CS;
  form_.LabeledEdit1.setText(inttostr_def(hub.GetConnectionCount(1), 0));
  form_.Memo1.clearAbove(kMemoLimit);
  form_.Memo2.clearAbove(kMemoLimit);
  const int connections = hub.GetConnectionCount(0);
  form_.LabeledEdit2.setText(inttostr_def(connections, 0));
  if (const std::int64_t rate = shownRate_.exchange(kNoRate); rate != kNoRate) {
    form_.Edit2.setText(inttostr_def(static_cast<std::int32_t>(rate), 0));
  }
  std::vector<std::u16string> memoLines;
  {
    std::lock_guard guard(memoLinesMutex_);
    memoLines.swap(memoLines_);
  }
  for (std::u16string& line : memoLines) AddMemo1(std::move(line));
  FillConnectionGrid(connections);
  const std::int32_t hubTick = FillStatistics();

  if (hub.HasEnded()) {
    AddMemo1(u"CS-Thread finished!");
    host_.Log("Kelvo4_Ovano_CS_Thread", u"CS-Thread finished! - Close Ovano...");
    FormCloseQuery();
    return;
  }
  if (++heartbeatTicks_ >= kHeartbeatEvery) {
    heartbeatTicks_ = 0;
    host_.WriteHeartbeat(hubTick);
  }
}

void TMain::FillConnectionGrid(int connections) {
  forms::Grid& grid = form_.AdvStringGrid1;
  grid.setRowCount(connections + 1);
  const HubService& hub = *services_.CS;
  int row = 1;
  for (int id = 1; id <= kMaxConnectionId && row <= connections; ++id) {
    const std::uint8_t type = hub.GetConnectionType(id);
    if (type == 0) continue;
    grid.setCell(0, row, inttostr_def(id, 0));
    grid.setCell(1, row, utf2uni(hub.GetRemoteHost(id)));
    grid.setCell(2, row, inttostr_def(hub.GetRemotePort(id), 0));
    grid.setCell(3, row, clienttypstring(type));
    ++row;
  }
}

// Rows 0-9 gateway, 10-29 device state, 30-49 hub, 50-54 programming service, 55 the alarm
// manager's failed mails; each value read and reset by its owner. Returns the hub's slot 1 (its
// last cycle's tick) for the heartbeat.
std::int32_t TMain::FillStatistics() {
  forms::Grid& grid = form_.AdvStringGrid3;
  std::int32_t hubTick = 0;
  auto put = [&](int row, int slot, std::int32_t value) {
    grid.setCell(0, row, inttostr_def(slot, 0));
    grid.setCell(1, row, inttostr_def(value, 0));
  };
  for (int row = 0; row <= 9; ++row) put(row, row, services_.Sorel->TakeStatistic(row));
  for (int row = 10; row <= 29; ++row) put(row, row, services_.DevState->TakeStatistic(row));
  for (int row = 30; row <= 49; ++row) {
    const std::int32_t value = services_.CS->TakeStatistic(row - 30);
    if (row == kHubHeartbeatRow) hubTick = value;
    put(row, row - 30, value);
  }
  for (int row = 50; row <= 54; ++row)
    put(row, row - 50, services_.ProgSrv->TakeStatistic(row - 50));
  put(55, 0, services_.AlMaSrv->TakeStatistic(0));
  return hubTick;
}

bool TMain::HostConnected(std::uint8_t hostType) const {
  for (int id = 0; id <= kMaxConnectionId; ++id) {
    if (services_.CS->GetConnectionType(id) == hostType) return true;
  }
  return false;
}

void TMain::HostWatchdog() {
  // The customer routine kills and restarts the hosts itself; a pass meanwhile would start a
  // second instance beside the one the routine is about to start.
  if (!running_ || closed_ || customerRoutineBusy()) return;
  if (++watchdogTicks_ < kWatchdogEvery) return;
  watchdogTicks_ = 0;

  for (std::size_t i = 0; i < kHostPrograms.size(); ++i) {
    const HostProgram& host = kHostPrograms[i];
    const int running = processes_.Count(host.executable);
    if (running == 0) {
      StartHost(host);
    } else if (running == 1) {
      const bool connected = HostConnected(host.hostType);
      if (i == kHistoryHostIndex) {
        if (connected) {
          historyPasses_ = 0;
          continue;
        }
        form_.Memo2.add(kHistoryHostWaiting);
        if (++historyPasses_ <= 2) continue;
        historyPasses_ = 0;
        form_.Memo2.add(host.notConnected);
        processes_.Kill(host.executable);
      } else if (!connected) {
        form_.Memo2.add(host.notConnected);
        processes_.Kill(host.executable);
      }
    } else {
      form_.Memo2.add(host.multiple + inttostr_def(running, 0));
      processes_.Kill(host.executable);
    }
  }
  form_.Memo2.clearAbove(kWatchdogMemoLimit);
  CheckHubStall();
}

// The hub counts its cycles without any reader resetting the count: a count that stays the
// same over more than ten watchdog passes means the hub thread hangs.
void TMain::CheckHubStall() {
  const std::uint64_t cycles = services_.CS->CycleCount();
  if (cycles != lastCycleCount_) {
    lastCycleCount_ = cycles;
    stalledPasses_ = 0;
    return;
  }
  if (++stalledPasses_ <= kStalledPassLimit) return;
  Log(u"Ovano - CS-Thread failed -> Close!");
  FormCloseQuery();
}

}  // namespace vyr4
