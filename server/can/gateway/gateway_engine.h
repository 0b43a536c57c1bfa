// GatewayEngine: every table of the CAN gateway and what it does with them — the frame path
// from the controllers (CCs) to the recording file and the hub and back, registration and
// links, gateway control frames, the keep-alive switch, highest TANs, destination names, time
// synchronisation, the supervision pass and the frame rates.
//
// Owns the tables, one stream codec per link (made with the link; slot (0, 0) serves the UDP
// sockets) and the frame buffers of a burst. Sockets and files are reached through the
// interfaces of gateway_ports.h; time through the injected Clock.
//
// Thread: not thread-safe. Every method on the thread that drives it, with the owner's lock
// held where other threads read the getters; the statistic slots are atomic and may be taken
// from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/can/can_frame.h"
#include "lib/can/can_stream.h"
#include "lib/text/ipv4.h"
#include "lib/time/clock.h"
#include "server/can/gateway/gateway_config.h"
#include "server/can/gateway/gateway_ports.h"

namespace vyr4 {

class GatewayEngine {
 public:
  static constexpr std::uint8_t kLocalLink = 255;
  static constexpr std::uint32_t kPassPauseMs = 2000;
  static constexpr std::uint32_t kBurstMs = 100;
  // Frames taken between two reads of the tick (a burst's time limit, its reception time).
  static constexpr int kClockEvery = 64;
  static constexpr std::uint32_t kLocalRetryMs = 2000;
  static constexpr std::uint32_t kRateMs = 1000;
  static constexpr int kStatisticSlots = 256;
  static constexpr int kFramesSlot = 7;
  static constexpr std::uint32_t kKeepAliveLinesPerSecond = 10;

  // Where the engine's outcomes go: the "SorelLog" lines and the outcome of an Init.
  struct Sinks {
    std::function<void(const std::string&)> log;
    std::function<void(std::uint8_t result)> initOutcome;
  };

  GatewayEngine(GatewayLinks& links, GatewayUdp& udp, FrameRecorder& recorder, GatewayFiles& files,
                const Clock& clock, Sinks sinks);
  ~GatewayEngine();
  GatewayEngine(const GatewayEngine&) = delete;
  GatewayEngine& operator=(const GatewayEngine&) = delete;

  // --- life cycle -------------------------------------------------------------------------
  // Takes the settings and begins the work of `Init`: the node tables and rates from the list
  // of configured CCs, then (customer selected and auto-connect on) the local link's connect.
  // Returns 5 when the gateway stays stopped; otherwise 0 and the outcome follows through
  // `Sinks::initOutcome` (0 running, 5 local link not opened; state 1 then retries it).
  std::uint8_t BeginInit(const GatewayConfig& config);
  // Any thread: state 0; the next turn closes sockets, links and the file.
  void Stop() { state_.store(0); }
  // One turn of the gateway's loop (supervision, rates, closing when stopped, time sync).
  void Turn();
  // The statistics of a turn that ended now; `tick` is the clock's tick.
  void EndTurn(std::uint32_t tick);
  // The loop begins (again): fresh pass variables.
  void BeginRun();
  // The loop ends: sockets, links and the recording file closed.
  void EndRun();

  // Any thread.
  std::uint8_t State() const { return state_.load(); }
  // Any thread: stopped and everything closed that a running gateway had open.
  bool Closed() const { return closed_.load(); }

  // --- events of the links and sockets (and the end of a burst) ---------------------------
  void OnLinkData(std::uint8_t cc, std::uint8_t line, std::string_view bytes);
  // Bytes a link's read may take now (its ring's free space).
  std::size_t LinkReadLimit(std::uint8_t cc, std::uint8_t line) const;
  // The link can send; `first` right after it connected.
  void OnLinkReady(std::uint8_t cc, std::uint8_t line, bool first);
  void OnLinkDisconnected(std::uint8_t cc, std::uint8_t line);
  void OnConnectFailed(std::uint8_t cc, std::uint8_t line, int code, const std::string& text);
  void OnLinkError(std::uint8_t cc, std::uint8_t line, int code, const std::string& text);
  void OnUdpData(std::string_view bytes, const std::string& host, std::uint16_t port);
  // What a burst queued goes to the sockets and then to the file.
  void EndBurst();

  // --- getters (under the owner's lock) ---------------------------------------------------
  std::uint8_t GetCCOfNode(std::uint8_t node) const { return ccOfNode_[node]; }
  std::uint8_t GetNodeFlags(std::uint8_t node) const { return nodeFlags_[node]; }
  std::int32_t GetFrameRate(std::uint8_t cc, std::uint8_t line) const {
    return rates_[cc].rate[line == 0 ? 0 : 1];
  }
  std::uint32_t GetMasterCCAddress() const { return masterAddress_.value; }
  std::uint32_t GetMaxTan(std::uint8_t cc) const { return maxTan_[cc]; }
  // Any thread: reads and clears a slot (low 8 bits).
  std::uint32_t TakeStatistic(int slot) { return statistics_[slot & 0xFF].exchange(0); }

  // --- the frame path (public for the tests) ----------------------------------------------
  int WriteCanDataRecord(const canmsg40_stuct& frame);
  // The frame's checksum must cover its bytes as they stand, as in every frame the codec gives.
  int ForwardToLocal(const canmsg40_stuct& frame);
  int RouteToLinks(canmsg40_stuct& frame);
  void DispatchFrame(canmsg40_stuct& frame);
  int HandleRegistration(vyrip_stuct sender, const canmsg40_stuct& frame);
  bool ConnectLink(std::uint8_t cc, std::uint8_t line);
  void SendHello();
  void SendTimeSync();
  // Whether the clock `now` may go to the controllers; says when that changes.
  bool ClockFitForControllers(double now);
  void SendMaxTan(std::uint8_t cc);

 private:
  struct Rate {
    std::array<std::int32_t, 2> count{-2, -2};
    std::array<std::uint32_t, 2> since{0, 0};
    std::array<std::int32_t, 2> rate{-2, -2};
  };
  struct Slot;  // one link's codec and marks

  Slot* SlotOf(std::uint8_t cc, std::uint8_t line) const;
  Slot& MakeSlot(std::uint8_t cc, std::uint8_t line);
  void ProcessLinkFrames(std::uint8_t cc, std::uint8_t line, CanInResult result);
  void TakeFrame(CanStreamRing& ring, CanInResult& result);
  // A burst of frames taken from one ring: its reception time is read when it begins.
  void BeginBurst();
  // After `taken` frames of the burst: whether its time is up (and the reception time of
  // the next frames, moved on with the tick now and then).
  bool BurstOver(int taken);
  void EndBurstTime();
  // The local date-time: the burst's reception time while one runs, else the clock's.
  double Now() const;
  // The burst's frame from link (cc, line); true when it came from a controller (and went to
  // the recording and the hub).
  bool HandleFrameFromLink(std::uint8_t cc, std::uint8_t line);
  void WriteErrorRecord(std::uint8_t cc, bool markLine);
  void FinishInit();
  void OpenLocalLink();
  void CloseAllLinks();
  void CloseSockets(bool destroy);
  void Supervise();
  void EndPass();
  void UpdateFrameRates();
  void SetRateState(std::uint8_t cc, std::uint8_t line, std::int32_t state);
  void SendHelloReply(vyrip_stuct address);
  void SendLinkRegistration(std::uint8_t cc);
  void SetKeepAliveMode(std::uint8_t cc, std::uint8_t line, bool longTime);
  void KeepAliveLine(const std::string& line);
  void EndKeepAliveSecond();
  void HandleSorelControl(canmsg40_stuct& frame);
  void TrackMaxTan(const canmsg40_stuct& frame);
  void AnswerDestinationName(const canmsg40_stuct& request);
  void MarkTimeSyncDue(std::uint8_t cc);
  int SendOnLink(std::uint8_t cc, std::uint8_t line, FrameParts parts);
  void EndBlockedPeriod(std::uint8_t cc, std::uint8_t line);
  canmsg40_stuct& FreshOut();
  void ClearFrameTail(canmsg40_stuct& frame, std::size_t& dirty);
  void Log(const std::string& line);
  bool Configured(std::uint8_t cc) const { return config_.ccList[cc] != 0; }

  GatewayLinks& links_;
  GatewayUdp& udp_;
  FrameRecorder& recorder_;
  GatewayFiles& files_;
  const Clock& clock_;
  Sinks sinks_;
  GatewayConfig config_;

  std::array<std::array<std::unique_ptr<Slot>, 256>, 2> slots_;
  std::array<std::uint8_t, 256> ccOfNode_{};
  std::array<std::uint8_t, 256> nodeFlags_{};
  vyrip_stuct masterAddress_{};
  std::array<std::uint8_t, 256> silentCC_{};
  std::array<Rate, 256> rates_{};
  std::array<std::atomic<std::uint32_t>, kStatisticSlots> statistics_{};
  std::atomic<std::uint8_t> state_{0};
  std::atomic<bool> closed_{true};
  bool initPending_ = false;
  std::uint32_t lastLocalTry_ = 0;
  std::uint32_t lastTick_ = 0;
  struct LineBudget {
    std::uint32_t since = 0;
    std::uint32_t written = 0;
    std::uint32_t leftOut = 0;
  } keepAliveLines_;

  // The supervision pass of the current run of the loop.
  struct Pass {
    bool running = false;
    std::uint32_t since = 0;  // stopwatch 1
    std::uint8_t cc = 0;
    std::uint8_t line = 0;
    int failed = 0;
    bool allLinked = true;
    int failingPasses = 0;
    int unlinkedPasses = 5;
  } pass_;

  std::array<std::uint32_t, 256> maxTan_{};
  std::array<double, 256> tanWrapTime_{};
  std::array<std::uint8_t, 256> timeSyncDue_{};
  bool timeSyncTrigger_ = true;
  bool clockFit_ = true;  // said last: the clock may go to the controllers

  // The frame of a burst and the frame being built; the bytes behind their lengths stay 0.
  std::unique_ptr<canmsg40_stuct> frame_;
  std::size_t frameDirty_ = 0;
  std::unique_ptr<canmsg40_stuct> out_;
  std::size_t outDirty_ = 0;

  // The burst being taken from a ring.
  struct Burst {
    std::uint32_t startTick = 0;
    double startNow = 0;  // local date-time at startTick
    double now = 0;       // reception time of the frames taken now
    bool running = false;
  } burst_;
};

}  // namespace vyr4
