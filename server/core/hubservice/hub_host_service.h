// HubHostService: the base of every hub host service of the central server (device state,
// desk-application link, alarm manager, users, operator clients, programming terminals,
// shift-lead configuration). A service thread with its own loop that holds one link to the
// hub of its process as the host of its kind, and does the link work that all of them share:
//
//   - `Init` (main thread): a fresh settings copy, the service's `OnInit` under the service's
//     lock, and a posted reconnect on the service's loop, so a new hub port takes effect.
//   - Turns at most `turnPeriod` apart and at once after received data; a turn is: the
//     reconnect check (own stopwatch, `reconnectPeriod`), the drop of a link left
//     unidentified (optional), `OnTurn`, one step of the send machine.
//   - The send machine keeps one item in flight (`SendPacer`): while the pacer is free and the
//     link identified, the service's `SendNext` may send one item. Nothing is taken while the
//     link is not identified, so what is marked for sending waits for the link.
//   - Identification: the service's log line, then its type-6 subscription (when it has one),
//     then `OnIdentified`.
//   - Received frames are drained with `getdata`; a "sendok" (the service's `IsSendOk` rule)
//     releases the item in flight and runs the next send step at once; every other frame
//     goes to `OnFrame`.
//   - Connection ends (server/core/hubends/end_watch.h): the hub hands a number to the next
//     connection as soon as one has gone, and never says so on the wire. The service learns of
//     each end from the hub of its process, in the order of its link's byte stream, before
//     the first frame that follows the end and in every turn: `OnConnectionEnded` then drops
//     what the service holds for that number, so nothing asked by one connection reaches the
//     next; what it had sent to the number before, the hub drops.
//   - Lines written per outside frame (`AllowFrameLine`) have a budget per kind and connection;
//     a turn writes, at most once a second, one line per kind and connection with the count of
//     those left out.
//   - The statistic slots named in the configuration; an exception that leaves the loop is
//     counted, `OnRestart` runs, and the loop is entered again.
//
// Every hook runs on the service thread with the service's lock held, except `OnInit`, which
// runs on the caller's thread (the main window's) with the lock held, and `BeforeTurn`, which
// runs on the service thread without it: the place to ask other services through the main
// window, whose locks may be held while they call this service's getters. Derived services guard
// their getters with `lockService()` and end the thread in their own destructor with
// `StopThread()` before their members go.
//
// Thread: `Start`, `Init`, `RequestTerminate`, `TakeStatistic`, the ServiceThreadControl
// queries: any thread the main window uses. `Turn` and `RunPosted`: the service thread, or a
// test that never started the thread.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "lib/basic/line_budget.h"
#include "lib/hubclient/vyr4x_ovconnect.h"
#include "lib/time/clock.h"
#include "platform/thread/service_thread.h"
#include "server/core/hubservice/hub_service_config.h"
#include "server/core/hubservice/send_pacer.h"
#include "server/core/hubservice/service_link.h"
#include "server/core/hubservice/statistic_slots.h"
#include "server/core/hubends/end_watch.h"
#include "server/core/main/service_ports.h"
#include "server/core/settings/ovano_properties.h"

namespace vyr4 {

// What a service is given from outside; the empty members take the real thing.
struct HubServiceDeps {
  std::function<OvanoProperties()> settings;       // a fresh copy of the live settings
  const Clock* clock = nullptr;                    // the system clock when null
  ServiceLinkFactory link;                         // the TCP link when empty
  std::function<void(const std::u16string&)> log;  // log `Kelvo4_Ovano` when empty
  // The hub of this process (it outlives the service); none: no connection ends are followed.
  ConnectionEndsPort* ends = nullptr;
};

// A kind of line that a service writes per outside frame (a login, a key press, a refused
// record...): its number (unique within the service), what the line that counts left-out lines
// calls it, and its budget per connection.
struct FrameLineKind {
  int kind;
  const char* text;
  LineRate rate = kFewLinesASecond;
};

class HubHostService : public virtual ServiceThreadControl, protected plat::ServiceThread {
 public:
  static constexpr int kLinkIdentified = 3;

  HubHostService(HubServiceConfig config, HubServiceDeps deps);
  ~HubHostService() override;

  // --- ServiceThreadControl ---
  void Start() override { plat::ServiceThread::Start(); }
  void RequestTerminate() override { plat::ServiceThread::RequestTerminate(); }
  bool HasBegun() const override { return begun_.load(std::memory_order_acquire); }
  bool HasEnded() const override { return finished() || (!started() && terminateRequested()); }
  bool WaitForEnd(std::chrono::milliseconds timeout) override { return joinFor(timeout); }

  // Takes a fresh settings copy, runs `OnInit` and returns its result; the service becomes
  // active and its link is dropped and opened again to the (new) hub port on its loop.
  std::int32_t Init() { return InitOn(std::nullopt); }
  // The same with the hub port given by the caller in place of the settings' own (the main
  // window hands the programming-terminal service the port its hub was started on).
  std::int32_t Init(std::int32_t hubPort) { return InitOn(hubPort); }
  std::int32_t TakeStatistic(int slot) { return statistics_.Take(slot); }
  bool active() const { return active_.load(std::memory_order_acquire); }

  // One turn (see above): `BeforeTurn`, then the rest with the service's lock held.
  void Turn();
  // Runs the jobs posted to the service's loop (the reconnect of `Init`) and the socket events
  // that are ready, without waiting.
  void RunPosted() { loop().poll(); }

  // For tests and benchmarks: the service's own component and link, the configuration.
  TVyr4xOvConnect& component() { return hub_; }
  ServiceLink& link() { return *link_; }
  const HubServiceConfig& config() const { return config_; }
  const SendPacer& pacer() const { return pacer_; }
  int exceptions() const { return exceptionCount(); }

 protected:
  // --- hooks of the services ---
  virtual std::int32_t OnInit(const OvanoProperties&) { return 0; }
  // After an exception left the loop, before it is entered again.
  virtual void OnRestart() {}
  // Before each turn, without the service's lock.
  virtual void BeforeTurn() {}
  virtual void OnTurn() {}
  // Takes one item and sends it with `SendFrame`; true when an item went out (it is then in
  // flight until acknowledged or timed out). Called only while the link is identified and
  // nothing is in flight.
  virtual bool SendNext() { return false; }
  // Whether a received frame is the hub's acknowledgement of this host's frames. The default:
  // a type-3 text beginning "sendok" with the service's own kind as sender.
  virtual bool IsSendOk(const vyr4csdatamsg& frame) const;
  virtual void OnFrame(const vyr4csdatamsg&) {}
  // Hub connection `connection` has ended (`address` its remote address, "" unknown): every
  // request, pending answer and table entry of that number goes. Must not send.
  virtual void OnConnectionEnded(int /*connection*/, const std::string& /*address*/) {}
  virtual void OnIdentified() {}
  virtual void OnLinkLost() {}
  // The log line of a send step that failed with an exception.
  virtual std::u16string SendFailureLine() const { return config_.sendFailureLine; }

  // --- tools of the services ---
  // Sends frames (built by the component) while the link is identified; a send the socket
  // refuses drops the link. False when nothing was sent.
  bool SendFrame(const std::string& frames);
  bool identified() const { return hub_.Connected() == kLinkIdentified; }
  // Ends the link (the reconnect check opens it again).
  void DropLink() { link_->Close(); }
  // The remote address of the connection whose frames the service reads under `connection`,
  // when that connection has ended already (the hub may have given its number to another);
  // nothing otherwise (the hub's present address of the number is right).
  std::optional<std::string> EndedAddress(int connection) const {
    return ends_.EndedAddress(connection);
  }
  void Log(const std::u16string& line);
  // Whether a line of `kind` caused by a frame of connection `conid` is written now; past the
  // kind's budget for that connection it is left out and counted.
  bool AllowFrameLine(const FrameLineKind& kind, int conid);
  // Writes a line that counts left-out lines of `kind`; the service's log unless the kind
  // belongs to another log.
  virtual void WriteLeftOutLine(int kind, const std::u16string& line);
  const Clock& clock() const { return *clock_; }
  std::uint32_t tick() const { return clock_->tick(); }
  StatisticSlots& statistics() { return statistics_; }
  // The settings copy of the latest `Init`; read under the service's lock.
  const OvanoProperties& props() const { return props_; }
  std::unique_lock<std::recursive_mutex> lockService() const { return std::unique_lock(mutex_); }
  // Ends the thread and waits for it: every derived destructor calls it first.
  void StopThread() { stopAndJoin(); }

 private:
  void Execute() override;
  void OnException(const std::string& what) override;

  std::int32_t InitOn(std::optional<std::int32_t> hubPort);
  void BindComponent();
  void Reconnect();
  void CheckReconnect(std::uint32_t now);
  void CheckUnidentified(std::uint32_t now);
  void SendStep();
  void DrainFrames();
  void Dispatch(const vyr4csdatamsg& frame);
  // The hub asked the link to identify as connection `own`.
  void AttachEnds(int own);
  // Passes on the connection ends the link has read up to; false (the link dropped) when the
  // hub lost some.
  bool FollowEnds();
  void Acknowledge();
  void CountTurn(std::uint32_t now);
  void ReportLeftOutLines(std::uint32_t now);

  const HubServiceConfig config_;
  HubServiceDeps deps_;
  const Clock* clock_;
  TVyr4xOvConnect hub_;
  std::unique_ptr<ServiceLink> link_;
  SendPacer pacer_;
  StatisticSlots statistics_;
  // Recursive: the link's events reach the hooks from inside a turn too (a reconnect drops
  // the old link at once).
  mutable std::recursive_mutex mutex_;
  OvanoProperties props_;
  std::uint16_t port_ = 0;

  std::atomic<bool> active_{false};
  std::atomic<bool> begun_{false};
  // Loop-thread state.
  std::uint32_t reconnectWatch_ = 0;
  std::optional<std::uint32_t> unidentifiedSince_;
  std::optional<std::uint32_t> lastTurn_;
  WindowMean periodMean_;
  WindowMean answerMean_;
  vyr4csdatamsg frame_;
  ConnectionEndWatch ends_;
  ConnectionEndWatch::Ended ended_;
  LineBudget frameLines_;
  std::map<int, const char*> frameLineTexts_;
};

}  // namespace vyr4
