#include "server/can/gateway/gateway_engine.h"

#include <algorithm>
#include <cstring>

#include "lib/basic/time_texts.h"
#include "lib/text/convert.h"
#include "lib/time/datetime.h"
#include "server/can/gateway/gateway_frames.h"

namespace vyr4 {

namespace {

constexpr std::uint8_t kLineUdp = 0x01;
constexpr std::uint8_t kLineOne = 0x02;
constexpr std::uint8_t kLineProtocolError = 0x80;
constexpr std::chrono::milliseconds kCcTimeout{3000};
constexpr std::chrono::milliseconds kLocalTimeout{1000};
constexpr std::chrono::milliseconds kShortKeepAlive{2000};
// The long keep-alive, one hour, is chosen by a keep-alive frame whose byte 26 is 1; every link
// starts with the short one.
constexpr std::chrono::milliseconds kLongKeepAlive{3600000};
// Days, as Now() counts them; see TrackMaxTan for the guard after a TAN wrap.
constexpr double kWrapGuardDays = 7.0;

std::string Num(int v) {
  return std::to_string(v);
}

}  // namespace

// State per CC and line: the stream decoder, the address a registration configured the link for,
// and the send block with its drop count.
struct GatewayEngine::Slot {
  CanStreamRing ring;
  vyrip_stuct address{};
  // Set when a link is configured or refuses a send, cleared by OnLinkReady, which then logs the
  // drops counted meanwhile.
  bool sendBlocked = false;
  std::uint32_t drops = 0;    // frames not taken while blocked
  bool pendingBurst = false;  // complete frames left in the ring after a burst
};

GatewayEngine::GatewayEngine(GatewayLinks& links, GatewayUdp& udp, FrameRecorder& recorder,
                             GatewayFiles& files, const Clock& clock, Sinks sinks)
    : links_(links),
      udp_(udp),
      recorder_(recorder),
      files_(files),
      clock_(clock),
      sinks_(std::move(sinks)),
      frame_(std::make_unique<canmsg40_stuct>()),
      out_(std::make_unique<canmsg40_stuct>()) {
  // Every CC starts due for a time frame; slot 0 serves SendTimeSync as a once-per-hour latch, not
  // as a CC.
  timeSyncDue_.fill(1);
  // Slot 0/0 holds the ring that decodes datagrams; OnUdpData uses it without a null check, and
  // CloseSockets never empties it.
  MakeSlot(0, 0);
  // Base for the first EndTurn's duration.
  lastTick_ = clock_.tick();
}

GatewayEngine::~GatewayEngine() = default;

GatewayEngine::Slot* GatewayEngine::SlotOf(std::uint8_t cc, std::uint8_t line) const {
  // Only bit 0 of line counts; null until MakeSlot made the slot.
  return slots_[line & 1][cc].get();
}

GatewayEngine::Slot& GatewayEngine::MakeSlot(std::uint8_t cc, std::uint8_t line) {
  auto& slot = slots_[line & 1][cc];
  // An existing slot is kept with its ring contents and address.
  if (!slot) slot = std::make_unique<Slot>();
  return *slot;
}

void GatewayEngine::Log(const std::string& line) {
  if (sinks_.log) sinks_.log(line);
}

// ---------------------------------------------------------------------------------------------
// Life cycle

std::uint8_t GatewayEngine::BeginInit(const GatewayConfig& config) {
  // A Stop whose closing no turn has done yet is done now, so Init starts from closed links.
  if (state_.load() == 0 && !closed_.load()) CloseAllLinks();
  // State 1: started, waiting for the local link; closed_ false lets a later Stop close again.
  state_.store(1);
  closed_.store(false);
  initPending_ = false;
  config_ = config;
  for (int cc = 0; cc < 256; ++cc) {
    const auto n = static_cast<std::uint8_t>(cc);
    const std::uint8_t lines = config_.ccList[n];
    if (lines != 0) {
      // A configured CC routes its own node number to itself until a registration names other
      // nodes.
      ccOfNode_[n] = n;
      nodeFlags_[n] = 1;
      SetRateState(n, 0, -1);
      SetRateState(n, 1, lines == 1 ? -2 : -1);
    } else {
      SetRateState(n, 0, -2);
      SetRateState(n, 1, -2);
    }
  }
  // Without a selected customer or with auto connect off, the engine stays stopped and returns 5;
  // the rate states set above remain.
  if (!config_.customerSelected || !config_.autoConnect) {
    state_.store(0);
    return 5;
  }
  recorder_.SetFolder(config_.customerDir);
  files_.SetFolder(config_.customerDir);
  // Tells OnLinkReady that the first ready of the local link completes Init through FinishInit.
  initPending_ = true;
  OpenLocalLink();
  return 0;
}

void GatewayEngine::OpenLocalLink() {
  // Time of this try, for the retry interval of Turn's state 1.
  lastLocalTry_ = clock_.tick();
  // When the link cannot be made, Init reports 5 with initPending_ false, so Turn's state 1 does
  // not retry it.
  if (!links_.Exists(kLocalLink, 0) && !links_.Make(kLocalLink, 0)) {
    initPending_ = false;
    if (sinks_.initOutcome) sinks_.initOutcome(5);
    return;
  }
  Slot& slot = MakeSlot(kLocalLink, 0);
  // A link still up is dropped, so the new settings apply to the next connection.
  if (links_.State(kLocalLink, 0) != LinkState::kDisconnected) links_.Disconnect(kLocalLink, 0);
  links_.Configure(kLocalLink, 0,
                   LinkSettings{"127.0.0.1", config_.canPort, kLocalTimeout, kShortKeepAlive,
                                LinkSettings::kLocalSendBuffer});
  // Sends are dropped and counted until the link reports ready.
  slot.sendBlocked = true;
  ConnectLink(kLocalLink, 0);
}

// Init's remaining steps, once the local link is connected.
void GatewayEngine::FinishInit() {
  initPending_ = false;
  // Read only now, after BeginInit set the customer folder.
  maxTan_ = files_.LoadMaxTan();
  // A socket already open is kept, so a repeated Init does not reopen it.
  const bool a = udp_.Active(GatewayUdp::kA) || udp_.Open(GatewayUdp::kA, config_.udpPort);
  const bool b = udp_.Active(GatewayUdp::kB) || udp_.Open(GatewayUdp::kB, config_.hubPort);
  if (!a || !b) {
    // Init fails as a whole: stopped, and the next turn closes what was opened.
    state_.store(0);
    if (sinks_.initOutcome) sinks_.initOutcome(5);
    return;
  }
  // Broadcast once both sockets are open; state 2 then makes Turn supervise links and update
  // rates.
  SendHello();
  state_.store(2);
  if (sinks_.initOutcome) sinks_.initOutcome(0);
}

void GatewayEngine::BeginRun() {
  // A fresh pass waits kPassPauseMs from now before its first CC, and the longest-turn statistic
  // starts over.
  pass_ = Pass{};
  pass_.since = clock_.tick();
  statistics_[3].store(0);
}

void GatewayEngine::EndRun() {
  // Links are disconnected but kept with their slots; only CloseAllLinks destroys them.
  CloseSockets(false);
}

// UDP sockets, every link (freed with `destroy`) and the recording file.
void GatewayEngine::CloseSockets(bool destroy) {
  udp_.Close(GatewayUdp::kA);
  udp_.Close(GatewayUdp::kB);
  for (int line = 0; line < 2; ++line) {
    // From CC 1 up, which includes the local link 255; slot 0/0 and its datagram ring are left
    // alone.
    for (int cc = 1; cc < 256; ++cc) {
      const auto n = static_cast<std::uint8_t>(cc);
      const auto l = static_cast<std::uint8_t>(line);
      if (!links_.Exists(n, l)) continue;
      if (links_.State(n, l) != LinkState::kDisconnected) links_.Disconnect(n, l);
      if (!destroy) continue;
      links_.Destroy(n, l);
      if (Slot* slot = SlotOf(n, l)) *slot = Slot{};  // codecs stay, emptied
    }
  }
  // Flushed before closing, so records still buffered reach the file.
  recorder_.Flush();
  recorder_.Close();
}

void GatewayEngine::CloseAllLinks() {
  CloseSockets(true);
  // Routes, registration flags and the master address are forgotten; later registrations build
  // them again.
  ccOfNode_.fill(0);
  nodeFlags_.fill(0);
  masterAddress_ = {};
  for (int cc = 0; cc < 256; ++cc) {
    const auto n = static_cast<std::uint8_t>(cc);
    SetRateState(n, 0, Configured(n) ? -1 : -2);
    SetRateState(n, 1, config_.ccList[n] == 2 ? -1 : -2);
  }
  initPending_ = false;
  // Keeps Turn and BeginInit from closing again until a start clears it.
  closed_.store(true);
}

void GatewayEngine::Turn() {
  switch (state_.load()) {
    case 2:
      Supervise();
      UpdateFrameRates();
      break;
    case 0:
      if (!closed_.load()) CloseAllLinks();
      break;
    default:  // 1: the local link did not open; retry it now and then
      if (initPending_ && links_.State(kLocalLink, 0) == LinkState::kDisconnected &&
          clock_.tick() - lastLocalTry_ > kLocalRetryMs) {
        OpenLocalLink();
      }
      break;
  }
  // Tried each turn in every state; SendTimeSync decides whether a frame is due.
  if (config_.setClock) SendTimeSync();
  // Closes the keep-alive log window each turn, so the count of left-out lines is logged even when
  // no switch arrives.
  EndKeepAliveSecond();
  // Frames a burst left in a ring are taken now, not at the link's next data.
  for (int line = 0; line < 2; ++line) {
    // Each slot's leftover frames get one more burst here, which may leave some again for the next
    // turn.
    for (int cc = 1; cc < 256; ++cc) {
      Slot* slot = SlotOf(static_cast<std::uint8_t>(cc), static_cast<std::uint8_t>(line));
      if (slot == nullptr || !slot->pendingBurst) continue;
      slot->pendingBurst = false;
      ProcessLinkFrames(static_cast<std::uint8_t>(cc), static_cast<std::uint8_t>(line),
                        CanInResult::Complete);
    }
  }
  // Sends and records what these bursts queued.
  EndBurst();
}

void GatewayEngine::EndTurn(std::uint32_t tick) {
  // Unsigned difference, so a wrapped tick still gives the right duration; slots 1 and 2 keep this
  // tick and the previous one.
  const std::uint32_t took = tick - lastTick_;
  statistics_[0].store(took);
  statistics_[1].store(tick);
  statistics_[2].store(lastTick_);
  std::uint32_t longest = statistics_[3].load();
  // Raises slot 3 only while this turn is longer, retrying when another thread changed it in
  // between.
  while (took > longest && !statistics_[3].compare_exchange_weak(longest, took)) {
  }
  const std::uint32_t sum = statistics_[4].fetch_add(took) + took;
  const std::uint32_t turns = statistics_[5].fetch_add(1) + 1;
  // From this turn's own sums: a reader may clear slots 4 and 5 at any moment.
  statistics_[6].store(static_cast<std::uint32_t>(static_cast<std::uint64_t>(sum) * 1000 / turns));
  lastTick_ = tick;
}

// ---------------------------------------------------------------------------------------------
// Supervision and rates

void GatewayEngine::Supervise() {
  if (!pass_.running) {
    if (clock_.tick() - pass_.since > kPassPauseMs) {
      pass_.running = true;
      pass_.failed = 0;
      pass_.line = 0;
    }
    return;
  }
  pass_.cc = static_cast<std::uint8_t>(pass_.cc + 1);
  if (!links_.Exists(pass_.cc, pass_.line)) {
    // Only a configured CC without a line-0 link marks the pass unlinked; missing line-1 links do
    // not.
    if (Configured(pass_.cc) && pass_.line == 0) pass_.allLinked = false;
  } else if (!ConnectLink(pass_.cc, pass_.line)) {
    ++pass_.failed;
  }
  if (pass_.cc == 0) {
    if (pass_.line == 1) {
      EndPass();
    } else {
      pass_.line = 1;
    }
  }
}

void GatewayEngine::EndPass() {
  pass_.running = false;
  pass_.since = clock_.tick();
  // With all configured CCs linked, a hello goes out on the 62nd pass with failures in a row, and
  // the count restarts.
  if (pass_.allLinked) {
    if (pass_.failed == 0) {
      pass_.failingPasses = 0;
    } else if (pass_.failingPasses > 60) {
      pass_.failingPasses = 0;
      SendHello();
    } else {
      ++pass_.failingPasses;
    }
    pass_.unlinkedPasses = 0;
  } else {
    // From the sixth unlinked pass in a row, every further unlinked pass broadcasts a hello, until
    // a linked pass resets the count.
    if (++pass_.unlinkedPasses > 5) SendHello();
  }
  pass_.allLinked = true;
}

void GatewayEngine::SetRateState(std::uint8_t cc, std::uint8_t line, std::int32_t state) {
  Rate& r = rates_[cc];
  r.count[line] = state;
  // A negative state shows as the rate at once; 0 starts counting from now and keeps the last rate
  // until UpdateFrameRates replaces it.
  if (state < 0) r.rate[line] = state;
  r.since[line] = clock_.tick();
}

void GatewayEngine::UpdateFrameRates() {
  const std::uint32_t now = clock_.tick();
  for (Rate& r : rates_) {
    for (int line = 0; line < 2; ++line) {
      // Negative counts are states, copied to the rate unchanged.
      if (r.count[line] < 0) {
        r.rate[line] = r.count[line];
        continue;
      }
      const std::uint32_t elapsed = now - r.since[line];
      if (elapsed <= kRateMs) continue;
      // Frames per second over at least kRateMs: 250 frames in 1250 ms give 200, and counting
      // starts over.
      r.rate[line] =
          static_cast<std::int32_t>(static_cast<std::int64_t>(r.count[line]) * 1000 / elapsed);
      r.count[line] = 0;
      r.since[line] = now;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Links

bool GatewayEngine::ConnectLink(std::uint8_t cc, std::uint8_t line) {
  switch (links_.State(cc, line)) {
    case LinkState::kConnected:
      // A connected link that still shows a waiting state starts counting.
      if (rates_[cc].count[line] < 0) SetRateState(cc, line, 0);
      // Any data clears silentCC_; a CC silent since the last visit gets a registration poll,
      // otherwise it is marked silent for the next one.
      if (silentCC_[cc] != 0) {
        SendLinkRegistration(cc);
      } else {
        silentCC_[cc] = 1;
      }
      return true;
    case LinkState::kConnecting:
      return false;
    case LinkState::kDisconnected:
      break;
  }
  // A disconnected link is restarted: state waiting, partial frame dropped, connect requested;
  // false, as it is not connected yet.
  SetRateState(cc, line, -1);
  MakeSlot(cc, line).ring.resetin();
  links_.Connect(cc, line);
  return false;
}

std::size_t GatewayEngine::LinkReadLimit(std::uint8_t cc, std::uint8_t line) const {
  const Slot* slot = SlotOf(cc, line);
  // What the ring can take, so a read never brings more than it can hold; 0 for a link without
  // slot.
  return slot == nullptr ? 0 : slot->ring.freeSpace();
}

void GatewayEngine::OnLinkReady(std::uint8_t cc, std::uint8_t line, bool first) {
  Slot& slot = MakeSlot(cc, line);
  // A new connection; without first, the call only frees sending, and both cases unblock the link
  // below.
  if (first) {
    slot.ring.resetin();
    Log("Client Connected: " + links_.RemoteHost(cc, line) + ":" +
        Num(links_.RemotePort(cc, line)));
    Log("Connected to CC-Nr. " + Num(cc) + " - IP = " + links_.RemoteHost(cc, line) + ":" +
        Num(links_.RemotePort(cc, line)));
    SetRateState(cc, line, 0);
    silentCC_[cc] = 1;
    // A new CC connection gets a time frame at the next sync.
    if (cc != kLocalLink) MarkTimeSyncDue(cc);
  }
  slot.sendBlocked = false;
  EndBlockedPeriod(cc, line);
  if (cc == kLocalLink) {
    if (first && initPending_ && line == 0) FinishInit();
    return;
  }
  // Every ready of a CC link sends a registration poll, and the highest TAN when setTan is on.
  SendLinkRegistration(cc);
}

void GatewayEngine::EndBlockedPeriod(std::uint8_t cc, std::uint8_t line) {
  Slot& slot = MakeSlot(cc, line);
  if (slot.drops == 0) return;
  Log("Send blocked to CC-Nr. " + Num(cc) + " line " + Num(line) + ": " +
      Num(static_cast<int>(slot.drops)) + " frames dropped");
  slot.drops = 0;
}

void GatewayEngine::OnLinkDisconnected(std::uint8_t cc, std::uint8_t line) {
  // A partial frame is dropped, so the next connection's bytes start a fresh frame.
  if (Slot* slot = SlotOf(cc, line)) slot->ring.resetin();
  Log("Disconnected from CC-Nr. " + Num(cc) + " - IP = " + links_.RemoteHost(cc, line) + ":" +
      Num(links_.RemotePort(cc, line)));
}

void GatewayEngine::OnConnectFailed(std::uint8_t cc, std::uint8_t line, int code,
                                    const std::string& text) {
  Log("Client connect-error:" + text);
  if (code != 104) SendHello();
  // A failing local link during a pending Init reports 5, but state_ stays 1 and initPending_
  // true, so Turn retries it.
  if (cc == kLocalLink && line == 0 && initPending_ && state_.load() == 1 && sinks_.initOutcome) {
    sinks_.initOutcome(5);
  }
}

void GatewayEngine::OnLinkError(std::uint8_t, std::uint8_t, int code, const std::string& text) {
  Log("Client Error: " + Num(code) + " : " + text);
}

// 0 when taken, or when refused and now blocking; 1 when dropped while blocked; 5 with no slot or
// no link; 4 when down.
int GatewayEngine::SendOnLink(std::uint8_t cc, std::uint8_t line, FrameParts parts) {
  Slot* slot = SlotOf(cc, line);
  if (slot != nullptr && slot->sendBlocked) {
    ++slot->drops;
    return 1;
  }
  if (slot == nullptr) return 5;
  switch (links_.Send(cc, line, parts)) {
    case LinkSend::kTaken:
      return 0;
    // The refused frame counts as the first drop of the blocked period, yet returns 0.
    case LinkSend::kNotTaken:
      slot->sendBlocked = true;
      ++slot->drops;
      return 0;
    case LinkSend::kNoLink:
      return 5;
    case LinkSend::kDown:
      return 4;
  }
  return 4;
}

// ---------------------------------------------------------------------------------------------
// Frames from the links

void GatewayEngine::OnLinkData(std::uint8_t cc, std::uint8_t line, std::string_view bytes) {
  Slot* slot = SlotOf(cc, line);
  if (slot == nullptr) return;
  // Clears the silent mark that ConnectLink would otherwise answer with a poll.
  silentCC_[cc] = 0;
  // The bytes join the ring; the result says whether a complete frame heads it.
  ProcessLinkFrames(cc, line, slot->ring.rawcanin(bytes));
}

void GatewayEngine::ClearFrameTail(canmsg40_stuct& frame, std::size_t& dirty) {
  const std::size_t length = std::min<std::size_t>(frame.length(), canframe::kMaxLength);
  // dirty is how far bytes may be non-zero: dirty 40 and length 24 clears 16 bytes and leaves
  // dirty 24.
  if (dirty > length) std::memset(frame.b.data() + length, 0, dirty - length);
  dirty = length;
}

// Takes the head frame of `ring` into the burst's frame, stamped with the burst's time; the
// bytes behind its length read 0.
void GatewayEngine::TakeFrame(CanStreamRing& ring, CanInResult& result) {
  result = ring.canrecdata(*frame_, burst_.now);
  ClearFrameTail(*frame_, frameDirty_);
}

void GatewayEngine::BeginBurst() {
  const std::uint32_t tick = clock_.tick();
  const double now = clock_.now();
  // Fields start tick, start time, current time, running; the local time is read once for the
  // burst.
  burst_ = {tick, now, now, true};
}

bool GatewayEngine::BurstOver(int taken) {
  // The frames of one read arrived together: the local time is read once per burst, and the
  // reception time moves on with the tick, read once per kClockEvery frames.
  if (taken % kClockEvery != 0) return false;
  const std::uint32_t elapsed = clock_.tick() - burst_.startTick;
  // Milliseconds divided by kMsPerDay keep now in days, like the clock.
  burst_.now = burst_.startNow + elapsed / kMsPerDay;
  // A burst over kBurstMs stops; the frames left are taken through pendingBurst in Turn.
  return elapsed > kBurstMs;
}

void GatewayEngine::EndBurstTime() {
  burst_.running = false;
}

double GatewayEngine::Now() const {
  // Frames of one burst share its time; outside a burst the clock is read.
  return burst_.running ? burst_.now : clock_.now();
}

void GatewayEngine::ProcessLinkFrames(std::uint8_t cc, std::uint8_t line, CanInResult result) {
  Slot* slot = SlotOf(cc, line);
  // Incomplete waits for more bytes; any other failed result writes one error record, with the
  // protocol-error bit for a bad kind.
  if (slot == nullptr || result == CanInResult::Incomplete) return;
  if (result != CanInResult::Complete) {
    WriteErrorRecord(cc, result == CanInResult::BadKind);
    return;
  }
  BeginBurst();
  int taken = 0;
  std::uint32_t forwarded = 0;
  // Takes the frame that Complete announced, then goes on while another complete frame follows and
  // the burst is not over.
  do {
    TakeFrame(slot->ring, result);
    // Frames shorter than kMinLength leave the ring but are not handled.
    if (frame_->length() >= canframe::kMinLength) {
      // The kLineOne bit is what SetKeepAliveMode later reads the line from.
      if (line == 1) frame_->setLine(frame_->line() | kLineOne);
      forwarded += HandleFrameFromLink(cc, line) ? 1 : 0;
    }
  } while (result == CanInResult::Complete && !BurstOver(++taken));
  EndBurstTime();
  // Only frames from controllers count in this statistic.
  statistics_[kFramesSlot].fetch_add(forwarded, std::memory_order_relaxed);
  // Ending on a complete result means frames are still in the ring; Turn takes them.
  if (result == CanInResult::Complete) slot->pendingBurst = true;
}

bool GatewayEngine::HandleFrameFromLink(std::uint8_t cc, std::uint8_t line) {
  canmsg40_stuct& f = *frame_;
  const bool fromController = cc != kLocalLink;
  // From a controller: stamped with its CC, recorded and sent to the hub.
  if (fromController) {
    f.setController(cc);
    WriteCanDataRecord(f);
    ForwardToLocal(f);
  } else if (f.b[23] == 0xFF && f.addr1() == 0x00FC && f.addr2() == 0x00FC) {
    WriteCanDataRecord(f);
  } else {
    RouteToLinks(f);
  }
  // Counted on the arriving CC and line for the rate.
  ++rates_[cc].count[line];
  // Dispatched whatever the source, so the hub's frames also reach registration, TAN and time
  // handling.
  DispatchFrame(f);
  return fromController;
}

void GatewayEngine::WriteErrorRecord(std::uint8_t cc, bool markLine) {
  canmsg40_stuct& f = *frame_;
  // Raising the dirty length makes the next taken frame clear these bytes beyond its own length.
  std::memset(f.b.data(), 0, 22);
  frameDirty_ = std::max<std::size_t>(frameDirty_, 22);
  f.setFlags(canframe::kFlagReceiveError);
  f.setRxtime(clock_.now());
  f.setController(cc);
  if (markLine) f.setLine(f.line() | kLineProtocolError);
  WriteCanDataRecord(f);
}

void GatewayEngine::OnUdpData(std::string_view bytes, const std::string& host, std::uint16_t port) {
  // Only datagrams from the two configured ports and from the configured subnet are read.
  if (port != config_.udpPort && port != config_.hubPort) return;
  const vyrip_stuct sender = UniToVyrIP(host);
  if ((sender.value & config_.mask) != (config_.subnet & config_.mask)) return;
  // The CC whose link was configured for the sender's address (the link's remote host).
  std::uint8_t cc = 0;
  for (int line = 0; line < 2 && cc == 0; ++line) {
    for (int n = 1; n < 256; ++n) {
      const Slot* slot = SlotOf(static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(line));
      if (slot != nullptr && slot->address == sender &&
          links_.Exists(static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(line))) {
        cc = static_cast<std::uint8_t>(n);
        break;
      }
    }
  }
  if (cc != 0) silentCC_[cc] = 0;
  // Every datagram is decoded in slot 0/0's ring.
  CanStreamRing& ring = SlotOf(0, 0)->ring;
  CanInResult result = ring.rawcanin(bytes);
  if (result == CanInResult::Complete) {
    BeginBurst();
    int taken = 0;
    do {
      TakeFrame(ring, result);
      // Frames of a datagram carry the sender's CC, or 0 when unknown, and the datagram bit.
      frame_->setController(cc);
      frame_->setLine(frame_->line() | kLineUdp);
      if (frame_->length() >= canframe::kMinLength) {
        WriteCanDataRecord(*frame_);
        HandleRegistration(sender, *frame_);
        ++rates_[0].count[0];  // datagrams count on CC 0, line 0
        DispatchFrame(*frame_);
      }
    } while (result == CanInResult::Complete && !BurstOver(++taken));
    EndBurstTime();
  } else if (result != CanInResult::Incomplete) {
    WriteErrorRecord(cc, false);
  }
  // A datagram is whole: what it left in the ring becomes no part of the next one.
  if (ring.calcsize() != 0 && result == CanInResult::Incomplete) WriteErrorRecord(cc, false);
  ring.resetin();
  EndBurst();
}

void GatewayEngine::EndBurst() {
  // The sockets first: a write to the file that waits for the disk does not hold the frames
  // back from the hub.
  links_.Flush();
  recorder_.Flush();
}

// ---------------------------------------------------------------------------------------------
// The frame path

int GatewayEngine::WriteCanDataRecord(const canmsg40_stuct& frame) {
  const int result = recorder_.Write(frame);
  return result;
}

int GatewayEngine::ForwardToLocal(const canmsg40_stuct& frame) {
  using namespace canframe;
  const std::size_t length = frame.length();
  // 2 for a short frame, else SendOnLink's result.
  if (length < kMinLength) return 2;
  // The stream form: a new header, the frame's bytes from 4 on and its two extra bytes, handed
  // to the link in these three parts (the frame buffer has no room for the extra bytes behind
  // a frame of 65,532 bytes or more).
  const std::size_t n = std::min(length, kMaxLength);
  const std::span body(frame.b.data() + kChecksumStart, n - kChecksumStart);
  const std::array<std::uint8_t, 2> extra{frame.controller(), frame.line()};
  // A frame the codec gave carries the XOR of its bytes 4 .. length-1 (one cut at kMaxLength
  // is summed over what goes).
  const std::uint8_t bodySum =
      length <= kMaxLength ? frame.checksum() : xorBytes(body.data(), body.size());
  // A 30-byte frame gives total 32: header bytes 32, 0, kKindExtra and the checksum, then 26 body
  // bytes and the two extra bytes.
  const auto total = static_cast<std::uint16_t>(n + extra.size());
  const std::array<std::uint8_t, kChecksumStart> header{
      static_cast<std::uint8_t>(total & 0xFF), static_cast<std::uint8_t>(total >> 8), kKindExtra,
      static_cast<std::uint8_t>(bodySum ^ extra[0] ^ extra[1])};
  const std::span<const std::uint8_t> parts[] = {header, body, extra};
  return SendOnLink(kLocalLink, 0, parts);
}

int GatewayEngine::RouteToLinks(canmsg40_stuct& frame) {
  const std::size_t length = frame.length();
  if (length < canframe::kMinLength) return 2;
  // Restamped as sent by this gateway: no reception time, bus source and own node in bytes 16 and
  // 17, checksum made anew.
  frame.setRxtime(0);
  frame.b[16] = gwframe::kSourceBus;
  frame.b[17] = config_.ownNode;
  frame.setChecksum(calccanchecksum(frame));
  std::uint8_t target = frame.controller();
  // Without a CC, the target comes from the route of the node in byte 19; no route returns 3.
  if (target == 0) {
    target = ccOfNode_[frame.b[19]];
    if (target == 0) return 3;
    frame.setController(target);
  }
  // The local link is no controller: a frame for it would come back to the hub's subscribers
  // as if a controller had sent it.
  if (target == kLocalLink) return 3;
  const std::span<const std::uint8_t> bytes[] = {
      std::span(frame.b.data(), std::min(length, canframe::kMaxLength))};
  // Both lines are tried, so a CC's line 1 carries its frames while line 0 is down; the
  // result is the first line's failure.
  int result = 0;
  for (std::uint8_t line = 0; line < 2; ++line) {
    const int sent = SendOnLink(target, line, bytes);
    if (result == 0) result = sent;
  }
  return result;
}

void GatewayEngine::DispatchFrame(canmsg40_stuct& frame) {
  switch (frame.command()) {
    case gwframe::kCommandGeneral:
      // Byte 26 of 6 answers with the CC's highest TAN and makes it due for a time frame.
      if (frame.b[26] == 6) {
        SendMaxTan(frame.controller());
        MarkTimeSyncDue(frame.controller());
      }
      break;
    case gwframe::kCommandMaxTan:
      AnswerDestinationName(frame);
      break;
    case gwframe::kCommandControl:
      HandleSorelControl(frame);
      break;
    case gwframe::kCommandKeepAlive:
      SetKeepAliveMode(frame.controller(), (frame.line() & kLineOne) != 0 ? 1 : 0,
                       frame.b[26] == 1);
      break;
    default:
      if (gwframe::MayCarryTan(frame.command())) TrackMaxTan(frame);
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Discovery and control

canmsg40_stuct& GatewayEngine::FreshOut() {
  // Only bytes the previous frame may have written are cleared.
  std::memset(out_->b.data(), 0, outDirty_);
  out_->setController(0);
  out_->setLine(0);
  outDirty_ = canframe::kMaxLength;  // a builder may write anywhere; cleared by length below
  return *out_;
}

void GatewayEngine::SendHello() {
  canmsg40_stuct& f = FreshOut();
  gwframe::BuildHello(f, config_.ownNode);
  // The builder's length bounds the next clearing.
  outDirty_ = f.length();
  // Broadcast to the hub port; nothing goes out before socket B is open.
  if (udp_.Active(GatewayUdp::kB))
    udp_.SendTo(GatewayUdp::kB, std::span(f.b.data(), f.length()), "255.255.255.255",
                config_.hubPort);
}

void GatewayEngine::SendHelloReply(vyrip_stuct address) {
  // No reply to address 0.
  if (address.value == 0) return;
  canmsg40_stuct& f = FreshOut();
  gwframe::BuildHelloReply(f, config_.ownNode);
  outDirty_ = f.length();
  if (udp_.Active(GatewayUdp::kB))
    udp_.SendTo(GatewayUdp::kB, std::span(f.b.data(), f.length()), ipv4_text(address),
                config_.hubPort);
}

void GatewayEngine::SendLinkRegistration(std::uint8_t cc) {
  if (cc == kLocalLink) return;
  canmsg40_stuct& f = FreshOut();
  gwframe::BuildRegistrationPoll(f, config_.ownNode, cc);
  outDirty_ = f.length();
  RouteToLinks(f);
  if (config_.setTan) SendMaxTan(cc);
}

int GatewayEngine::HandleRegistration(vyrip_stuct sender, const canmsg40_stuct& f) {
  const std::uint8_t sub = f.b[26];
  const std::uint8_t cc = f.b[28];
  if (f.command() != gwframe::kCommandControl || sub < '0' || sub > '3' || f.b[27] != 6) return 5;
  if (cc < 1 || cc > 254 || !Configured(cc)) return 5;
  std::uint8_t line = 0;
  if (f.b[18] == 250) {
    line = 1;
  } else if (f.b[18] != 0) {
    return 5;
  }
  if (sub == '0') SendHelloReply(sender);
  // Subs '0' and '1' name up to nine nodes in bytes 29..37 that route to this CC; a byte outside
  // 1..254 clears that node's route instead.
  if (sub == '0' || sub == '1') {
    nodeFlags_[cc] &= static_cast<std::uint8_t>(~1);
    bool named = false;
    for (std::size_t i = 29; i <= 37; ++i) {
      const std::uint8_t node = f.b[i];
      if (node >= 1 && node <= 254) {
        SetRateState(node, line, -1);
        ccOfNode_[node] = cc;
        nodeFlags_[node] |= 1;
        named = true;
      } else {
        ccOfNode_[node] = 0;
        nodeFlags_[node] &= static_cast<std::uint8_t>(~1);
      }
    }
    // When no node was named, the CC itself keeps flag bit 0.
    if (!named) nodeFlags_[cc] |= 1;
  } else {
    // Subs '2' and '3' make this CC the only one with flag bit 2, and keep the sender as master
    // address.
    for (auto& flags : nodeFlags_) flags &= static_cast<std::uint8_t>(~2);
    SetRateState(cc, line, -1);
    nodeFlags_[cc] |= 2;
    masterAddress_ = sender;
  }
  Slot* slot = SlotOf(cc, line);
  // The link is configured anew only when missing or set for another address; an unchanged
  // registration just connects.
  if (slot == nullptr || slot->address != sender || !links_.Exists(cc, line)) {
    // A CC link goes to the CC's own address only: never to this machine or to nowhere.
    if (sender.value == 0 || sender.part(0) == 127 || sender.value == 0xFFFFFFFFu) return 5;
    if (!links_.Exists(cc, line) && !links_.Make(cc, line)) return 5;
    Slot& made = MakeSlot(cc, line);
    // A connection under way is left alone and returns 5.
    if (links_.State(cc, line) == LinkState::kConnecting) return 5;
    if (links_.State(cc, line) == LinkState::kConnected) links_.Disconnect(cc, line);
    links_.Configure(cc, line,
                     LinkSettings{ipv4_text(sender), config_.canPort, kCcTimeout, kShortKeepAlive});
    made.address = sender;
    // Sends wait for the new connection's ready.
    made.sendBlocked = true;
  }
  ConnectLink(cc, line);
  return 0;
}

void GatewayEngine::SetKeepAliveMode(std::uint8_t cc, std::uint8_t line, bool longTime) {
  const std::string named = "Keep-alive switch for CC-Nr. " + Num(cc) + " line " + Num(line);
  if (cc == kLocalLink) {  // the gateway's own link to the hub is not the peers' to drop
    KeepAliveLine(named + ": local link, ignored");
    return;
  }
  KeepAliveLine(named + (longTime ? ": long" : ": short"));
  if (!links_.Exists(cc, line)) return;
  // The dropped link gets the new keep-alive time when supervision connects it again.
  if (links_.State(cc, line) != LinkState::kDisconnected) links_.Disconnect(cc, line);
  links_.SetKeepAliveTime(cc, line, longTime ? kLongKeepAlive : kShortKeepAlive);
}

void GatewayEngine::KeepAliveLine(const std::string& line) {
  // Every switch is logged, but a peer that sends them without end gets a bounded number of
  // lines per second and one line that counts the rest.
  EndKeepAliveSecond();
  if (keepAliveLines_.written < kKeepAliveLinesPerSecond) {
    ++keepAliveLines_.written;
    Log(line);
  } else {
    ++keepAliveLines_.leftOut;
  }
}

void GatewayEngine::EndKeepAliveSecond() {
  const std::uint32_t now = clock_.tick();
  // Within kRateMs of the window's start nothing changes; afterwards the left-out count is logged
  // once and a new window starts now.
  if (now - keepAliveLines_.since < kRateMs) return;
  if (keepAliveLines_.leftOut != 0) {
    Log("Keep-alive switch lines left out: " + Num(static_cast<int>(keepAliveLines_.leftOut)));
  }
  keepAliveLines_ = {now, 0, 0};
}

void GatewayEngine::HandleSorelControl(canmsg40_stuct& f) {
  const std::uint8_t addressed = f.b[28];
  // Frames addressed to a node 1..254 are left alone; only addresses 0 and 255 are handled.
  if (addressed >= 1 && addressed <= 254) return;
  const std::uint8_t sub = f.b[26];
  switch (sub) {
    case 0x10:
    case 0x20: {
      // Only line-0 frames are answered; with address 0 and byte 16 of 1, the node in byte 27 is
      // routed to the sending CC first.
      if (f.b[18] != 0) return;
      if (addressed == 0 && f.b[16] == 1) ccOfNode_[f.b[27]] = f.controller();
      canmsg40_stuct& answer = FreshOut();
      gwframe::BuildNodeAnswer(answer, f, config_.ownNode);
      outDirty_ = answer.length();
      RouteToLinks(answer);
      break;
    }
    case 0x11:
    case 0x21:
      // Address 0 routes the node in byte 27 to the sending CC, with no answer.
      if (addressed == 0) ccOfNode_[f.b[27]] = f.controller();
      break;
    case 0x2F:
      SendHello();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Highest TAN, destination names, time

void GatewayEngine::TrackMaxTan(const canmsg40_stuct& frame) {
  const auto field = gwframe::FrameTan(frame);
  if (!field) return;
  const std::uint8_t cc = frame.controller();
  // Only a TAN from a node routed to the frame's CC is tracked.
  if (ccOfNode_[field->node] != cc) return;
  const std::uint32_t stored = maxTan_[cc];
  const std::uint32_t tan = field->tan;
  const double now = Now();
  bool accept = false;
  if (tan > stored) {
    // Within seven days after a wrap, a rising TAN is taken only below 0xFFFF.
    accept = now - tanWrapTime_[cc] > kWrapGuardDays || tan < 0xFFFF;
  } else if (stored >= 0xFF0001) {
    if (tan < 4096) {
      accept = true;
      tanWrapTime_[cc] = now;
    }
  } else if (tan < 256 && tan < stored) {
    SendMaxTan(cc);
  }
  if (!accept) return;
  maxTan_[cc] = tan;
  // Only noted here; the file is written when its owner calls WriteNotedMaxTan.
  files_.NoteMaxTan(cc, tan);
}

void GatewayEngine::SendMaxTan(std::uint8_t cc) {
  // Never for CC 0 or the local link, with setTan off, or for a TAN of 0 or at least kTanMask.
  if (cc == 0 || cc == kLocalLink || !config_.setTan) return;
  const std::uint32_t tan = maxTan_[cc];
  if (tan == 0 || tan >= gwframe::kTanMask) return;
  canmsg40_stuct& f = FreshOut();
  gwframe::BuildMaxTan(f, cc, tan);
  outDirty_ = f.length();
  RouteToLinks(f);
}

void GatewayEngine::AnswerDestinationName(const canmsg40_stuct& request) {
  if (request.b[26] != '@') return;
  const std::uint32_t number = gwframe::RequestedDestination(request);
  const DestinationLookup found = files_.FindDestination(number, clock_.now());
  // No answer while the destination file cannot be loaded; an unknown number gets a generated
  // name.
  if (!found.loaded) return;
  const std::string name = found.found ? found.name : gwframe::UnknownDestinationName(number);
  canmsg40_stuct& f = FreshOut();
  gwframe::BuildDestinationAnswer(f, request, gwframe::CutUtf8(name, gwframe::kMaxNameBytes));
  outDirty_ = f.length();
  RouteToLinks(f);
}

// A clock before the earliest plausible date is not handed on: the controllers would stamp
// their records with it and every reader would take them as implausible. The frames that are
// due wait for a clock that is right again.
bool GatewayEngine::ClockFitForControllers(double now) {
  const bool fit = now >= kEarliestPlausibleDate;
  // Logs only when fitness changes, so a wrong clock is said once and its return once.
  if (fit == clockFit_) return fit;
  clockFit_ = fit;
  const std::string clock = "the clock (" + uni2utf(logTimeText(now)) + ")";
  Log(fit ? "Time sync: " + clock + " is plausible again and goes to the controllers"
          : "Time sync held back: " + clock + " stands before " +
                uni2utf(logTimeText(kEarliestPlausibleDate)) + "; set the clock right");
  return fit;
}

void GatewayEngine::MarkTimeSyncDue(std::uint8_t cc) {
  timeSyncDue_[cc] = 1;
  // The trigger lets the next SendTimeSync send outside second 0.
  timeSyncTrigger_ = true;
}

void GatewayEngine::SendTimeSync() {
  const double t = clock_.now();
  const auto now = decodeDateTime(t);
  if (!now || !ClockFitForControllers(t)) return;
  // Runs through second 0 of each minute, or at once when triggered; later turns in that second
  // find no CC due.
  if (now->second != 0 && !timeSyncTrigger_) return;
  // At minute 0 every CC becomes due once an hour: slot 0 latches the refill and is cleared at any
  // other minute.
  if (now->minute == 0) {
    if (timeSyncDue_[0] == 0) {
      timeSyncDue_.fill(1);
      timeSyncTrigger_ = false;
    }
  } else {
    timeSyncDue_[0] = 0;
  }
  // 255 is the local link: the time frame is for the controllers only.
  for (int cc = 1; cc <= 254; ++cc) {
    if (timeSyncDue_[cc] == 0) continue;
    canmsg40_stuct& f = FreshOut();
    gwframe::BuildTime(f, static_cast<std::uint8_t>(cc), *now);
    outDirty_ = f.length();
    RouteToLinks(f);
    // A triggered run leaves its CCs due, so they get the time again at the next whole minute.
    if (!timeSyncTrigger_) timeSyncDue_[cc] = 0;
  }
  timeSyncTrigger_ = false;
}

}  // namespace vyr4
