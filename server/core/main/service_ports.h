// What the main window uses of the central server's service threads: the gateway, the CAN
// and event scanners, the device state, the operator-client, programming, shift-lead, user and
// alarm services, the desk-application link and the e-mail client.
//
// The main window holds every service through these interfaces, so its start-up, customer
// routine, status display and shutdown can be driven against recording fakes in tests.
// Thread: `Start`, `RequestTerminate`, `Init`, `Stop` and the requests run on the main
// window's loop thread; getters, statistics and the hand-over operations may be called from
// any thread (each service guards its own tables).
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "server/core/settings/ovano_properties.h"

namespace vyr4 {

// Life cycle of one service thread: created idle, started once, asked to stop.
class ServiceThreadControl {
 public:
  virtual ~ServiceThreadControl() = default;
  // Starts the thread that was created idle; a second call starts no second thread.
  virtual void Start() = 0;
  // Sets the stop flag; the thread leaves its loop by itself.
  virtual void RequestTerminate() = 0;
  // The thread routine has been entered.
  virtual bool HasBegun() const = 0;
  // The thread routine has returned (or was never started and was asked to stop).
  virtual bool HasEnded() const = 0;
  // Waits until the thread has ended; false when the deadline passed first.
  virtual bool WaitForEnd(std::chrono::milliseconds timeout) = 0;
};

// The CAN-over-IP gateway (`TVyr4Sorel`).
class GatewayService : public virtual ServiceThreadControl {
 public:
  // 0 ready; 5 no customer selected, auto-connect off or the local link not opened.
  virtual std::uint8_t Init() = 0;
  virtual void Stop() = 0;
  // Any thread: stopped, and its loop has closed the UDP sockets, the links and the
  // recording file.
  virtual bool IsStopped() = 0;
  virtual std::int32_t GetFrameRate(std::uint8_t cc, std::uint8_t line) = 0;
  virtual std::uint8_t GetCCOfNode(std::uint8_t node) = 0;
  virtual std::uint8_t GetNodeFlags(std::uint8_t node) = 0;
  // IPv4 address of the master controller, first dotted number in bits 24..31; 0 none.
  virtual std::uint32_t GetMasterCCAddress() = 0;
  virtual std::int32_t TakeStatistic(int slot) = 0;
};

// The CAN recording scanner (`TVyr4OvanoCANscan`).
class CanScanService : public virtual ServiceThreadControl {
 public:
  virtual std::int32_t Init() = 0;
  virtual void Stop() = 0;
  virtual void RequestFileHealth() = 0;
  // 1 requested, 3..8 in progress, 0 none pending or finished.
  virtual std::int32_t GetFileHealthStep() = 0;
};

// The event scanner (`TVyr4OvanoEventScan`).
class EventScanService : public virtual ServiceThreadControl {
 public:
  virtual std::int32_t Init() = 0;
  virtual void Stop() = 0;
  // Any thread: stopped, with no file of the history open for writing.
  virtual bool IsStopped() = 0;
};

// The device-state service (`TVyr4OvanoDevState`).
class DevStateService : public virtual ServiceThreadControl {
 public:
  virtual std::int32_t Init() = 0;
  virtual std::int32_t TakeStatistic(int slot) = 0;
  // Queues a request text (at most 64 wait, the oldest is dropped); the service handles every
  // waiting text in order at its next turn.
  virtual void QueueRequest(const std::string& request) = 0;
};

// The programming-terminal service (`TVyr4OvanoProgServer`).
class ProgService : public virtual ServiceThreadControl {
 public:
  virtual void Init(std::int32_t hubPort) = 0;
  virtual std::int32_t TakeStatistic(int slot) = 0;
};

// The operator-client service (`TVyr4OvanoVyrServer`).
class VyrService : public virtual ServiceThreadControl {
 public:
  virtual std::int32_t Init() = 0;
  virtual std::string GetClientList() = 0;
};

// A service whose main window operations are only its life cycle and `Init`: the shift-lead
// configuration service, the user service and the desk-application link.
class PlainService : public virtual ServiceThreadControl {
 public:
  virtual std::int32_t Init() = 0;
};

// The alarm manager (`TVyr4OvanoAlMaSrv`).
class AlarmService : public virtual ServiceThreadControl {
 public:
  virtual std::int32_t Init() = 0;
  virtual bool TakePopupList(std::string& list) = 0;
  virtual std::string GetPopupIndex(const std::string& clientId) = 0;
  virtual bool TakePopupDefinitionsChanged() = 0;
  virtual std::int32_t TakeStatistic(int slot) = 0;
};

// The e-mail client (`TEmailClient`): not a thread of the main window.
class EmailService {
 public:
  virtual ~EmailService() = default;
  virtual void Init() = 0;
};

// The message hub (`TVyr4OvanoCS`) as the main window drives and shows it.
class HubService : public virtual ServiceThreadControl {
 public:
  // Takes a fresh settings copy and opens both listeners.
  virtual void Init() = 0;
  // The hub waits after every cycle; `WakeUp` starts the next one at once.
  virtual bool IsWaiting() const = 0;
  virtual void WakeUp() = 0;
  // 0 the hub listener, 1 the controller (CAN) listener.
  virtual int GetConnectionCount(int listener) const = 0;
  // Client type byte of a connection id: 0 free, 254 unidentified.
  virtual std::uint8_t GetConnectionType(int id) const = 0;
  virtual std::string GetRemoteHost(int id) const = 0;
  virtual int GetRemotePort(int id) const = 0;
  virtual std::int32_t TakeStatistic(int slot) = 0;
  // Completed cycles since the start, never reset by a reader: the hub's heartbeat.
  virtual std::uint64_t CycleCount() const = 0;
  // Queues the bytes for sending to a hub connection; false (nothing queued) when they do not fit.
  virtual bool QueueTransmit(int id, std::span<const std::uint8_t> bytes) = 0;
};

// The settings service as the main window uses it.
class SettingsControl {
 public:
  virtual ~SettingsControl() = default;
  virtual void ReloadSettings() = 0;
  virtual OvanoProperties GetProperties() const = 0;
  virtual void StartSettingsLink() = 0;
  virtual void StopSettingsLink() = 0;
  // Marks the customer as selected in the live settings and applies them.
  virtual void ApplySettings() = 0;
};

}  // namespace vyr4
