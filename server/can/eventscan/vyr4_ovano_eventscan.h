// TVyr4OvanoEventScan: the event scanner thread of the central server. It follows the device
// events of the monthly event files and turns them into the transport history
// (event_scan_engine.h over transport_tracker.h), through its own history-store instance.
//
// A turn applies at most 10,000 events and ends early on a stop or terminate request; a full
// turn is followed at once by the next, the 15 ms pause comes only once the scan has caught
// up. An event that cannot be written to the history is applied again every turn until it
// can; the failure is said once, with the file and the system's reason, in the log and on the
// operator lines, and once more when the history is written again; so is a closing copy of the
// carrier check that waits for room (it is appended in order once there is). When the table of
// transports under way is full, that is said once with the number of transports not followed,
// and once more when it has room again. What a start finds is said once: left-over transports
// closed without arrival, the event the history stopped at on no event file (where the scan
// goes on) and, once it is derived again, where it stands; an event file that a read steps
// over with a torn end or no event is said once per file. A stopped scanner holds no file open:
// `IsStopped` is true only once a turn that found the scan stopped has closed the files, and no
// Init came in between. Thread: `Init`, `Stop`, `RequestTerminate` and `IsStopped` on any thread
// (flags are atomics, the settings copy is under a lock); everything else on the scanner's own
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "lib/history/vyr4x_fahrt_db.h"
#include "server/can/eventscan/event_scan_engine.h"
#include "server/can/eventscan/transport_tracker.h"
#include "server/core/main/failure_report.h"
#include "server/core/main/idle_service.h"
#include "server/core/settings/ovano_properties.h"

namespace vyr4 {

class TVyr4OvanoEventScan final : public IdleServiceThread, public EventScanService {
 public:
  using PropertiesSource = std::function<OvanoProperties()>;
  using LogSink = std::function<void(const std::u16string& line)>;

  // `properties` hands out a fresh settings copy (TSettingsServer::GetProperties); `log`
  // writes a line of the server's main log (the history store's logfile when empty);
  // `operatorLine` shows a line to the operator (the main window's Memo1); `maxActive` bounds
  // the table of transports under way (TransportTracker; a smaller one in tests).
  explicit TVyr4OvanoEventScan(PropertiesSource properties, const Clock& clock = systemClock(),
                               LogSink log = {}, LogSink operatorLine = {},
                               std::size_t maxActive = TransportTracker::kMaxActive);
  ~TVyr4OvanoEventScan() override;

  // 5 when no customer is selected (the scanner stays stopped), else 0 and the scan starts
  // afresh.
  std::int32_t Init() override;
  void Stop() override { running_.store(false); }
  // True once a stopped scanner has ended its turn and closed its files.
  bool IsStopped() override { return !running_.load() && idle_.load(); }

  bool running() const { return running_.load(); }
  // Sees every turn as it returns, on the scanner's thread (tests); set before Start.
  void setTurnObserver(std::function<void(const EventScanEngine::Turn&)> observer) {
    turnObserver_ = std::move(observer);
  }
  // Sees every stopped turn once its files are closed, on the scanner's thread (tests); set
  // before Start.
  void setIdleObserver(std::function<void()> observer) { idleObserver_ = std::move(observer); }

 private:
  void Cycle() override;
  std::string customerDir() const;
  // Says when a turn begins to wait at an event that cannot be written, and when it goes on.
  void noteTurn(const EventScanEngine::Turn& turn);
  // Says when the table of transports under way is full, and when it has room again.
  void noteTable();
  // Says when closing copies begin to wait for room in the history, and when they are written.
  void noteCopies();
  // Says what the engine noticed since the last turn.
  void noteNotices();
  // Says an event file stepped over, once per file.
  void noteStep(const std::string& path, std::int64_t size);

  const PropertiesSource properties_;
  FailureReport report_;
  std::uint32_t heldAt_ = 0;           // the position of the event the scan waits at
  bool tableFull_ = false;             // said that the table is full
  std::string copiesWait_;             // the history closing copies were said to wait for
  std::set<std::string> steppedOver_;  // event files said to be stepped over
  mutable std::mutex propsMutex_;
  OvanoProperties props_;
  std::atomic<bool> running_{false};
  std::atomic<bool> restartRequested_{false};
  std::atomic<bool> idle_{true};
  // Orders Init's start against the thread's finding that the scan is stopped, so a stopped
  // turn that began before an Init does not mark the started scan as stopped.
  std::mutex stateMutex_;
  TVyr4xFahrtDB fahrtDB_;
  TransportTracker tracker_;
  EventScanEngine engine_;
  std::function<void(const EventScanEngine::Turn&)> turnObserver_;
  std::function<void()> idleObserver_;
};

}  // namespace vyr4
