// TVyr4Sorel: the CAN gateway thread. Runs its own loop — a turn of the engine every
// millisecond, socket events between turns — over a GatewayEngine with real sockets
// (SocketLinks, SocketUdp), the hourly recording file and the customer's files.
//
// Owns the engine, its sockets and files and the gateway lock that guards the engine: every
// turn and every socket event on the gateway thread holds it, and so do the getters other
// threads call. The state, the stop request and the statistic slots are atomic.
//
// Thread: constructor, Start, Init, Stop and the destructor on the owner's thread (the main
// window's loop); getters, TakeStatistic, IsStopped and RequestTerminate any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "lib/basic/vyr4x_basic.h"
#include "lib/time/clock.h"
#include "platform/thread/service_thread.h"
#include "server/can/gateway/customer_files.h"
#include "server/can/gateway/gateway_engine.h"
#include "server/can/gateway/gateway_events.h"
#include "server/can/gateway/hourly_recorder.h"
#include "server/can/gateway/socket_links.h"
#include "server/core/main/service_ports.h"

namespace vyr4 {

// Test seams of the gateway thread: the clock and where the "SorelLog" lines go (default: the log
// file); where lines for the operator go (the main window's Memo1), which must still say what
// the log, on a full disk, may not.
struct SorelOptions {
  const Clock* clock = nullptr;
  std::function<void(const std::string&)> log;
  std::function<void(const std::u16string&)> operatorLine;
};

class TVyr4Sorel final : public GatewayService,
                         protected plat::ServiceThread,
                         private GatewayEvents {
 public:
  // `settings` gives a fresh copy of the settings record at each Init.
  explicit TVyr4Sorel(std::function<OvanoProperties()> settings, SorelOptions options = {});
  ~TVyr4Sorel() override;

  void Start() override { plat::ServiceThread::Start(); }
  void RequestTerminate() override { plat::ServiceThread::RequestTerminate(); }
  bool HasBegun() const override { return begun_.load(); }
  bool HasEnded() const override { return finished() || (!started() && terminateRequested()); }
  bool WaitForEnd(std::chrono::milliseconds timeout) override { return joinFor(timeout); }

  // Hands the work to the gateway loop and waits (about 1 s) for the local link: 0 running,
  // 5 no customer, auto-connect off or the local link not opened (then retried every 2 s).
  std::uint8_t Init() override;
  void Stop() override;
  bool IsStopped() override;
  std::int32_t GetFrameRate(std::uint8_t cc, std::uint8_t line) override;
  std::uint8_t GetCCOfNode(std::uint8_t node) override;
  std::uint8_t GetNodeFlags(std::uint8_t node) override;
  std::uint32_t GetMasterCCAddress() override;
  std::int32_t TakeStatistic(int slot) override;

 protected:
  void Execute() override;
  void OnException(const std::string& what) override;

 private:
  static constexpr std::chrono::milliseconds kInitWait{1500};

  void LinkConnected(std::uint8_t cc, std::uint8_t line) override;
  void LinkReady(std::uint8_t cc, std::uint8_t line) override;
  void LinkData(std::uint8_t cc, std::uint8_t line, std::string_view bytes) override;
  std::size_t LinkReadLimit(std::uint8_t cc, std::uint8_t line) override;
  void LinkDisconnected(std::uint8_t cc, std::uint8_t line) override;
  void LinkConnectFailed(std::uint8_t cc, std::uint8_t line, int code,
                         const std::string& text) override;
  void LinkError(std::uint8_t cc, std::uint8_t line, int code, const std::string& text) override;
  void UdpData(std::string_view bytes, const std::string& host, std::uint16_t port) override;
  void Log(const std::string& line);
  void InitOutcome(std::uint8_t result);
  // File work of the frame path, done after the gateway lock is released: the highest TANs
  // noted in the burst are written, and a failure (or the first success after one) is said
  // once in the log and on the operator's lines.
  void WriteNotedTans();

  std::function<OvanoProperties()> settings_;
  const Clock& clock_;
  std::function<void(const std::string&)> log_;
  std::function<void(const std::u16string&)> operatorLine_;
  std::unique_ptr<TVyr4xBasic> basic_;  // the log file, when no log was given

  std::mutex lock_;  // the gateway lock
  SocketLinks links_;
  SocketUdp udp_;
  HourlyRecorder recorder_;
  CustomerFiles files_;
  GatewayEngine engine_;
  bool tanFileWritten_ = true;  // the last write of the TAN file succeeded

  std::mutex initMutex_;
  std::condition_variable initDone_;
  std::optional<std::uint8_t> initResult_;
  std::atomic<bool> begun_{false};
};

}  // namespace vyr4
