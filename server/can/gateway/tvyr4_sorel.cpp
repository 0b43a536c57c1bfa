/*
 * Runs the gateway engine on its own service thread. Execute begins a run, then loops until
 * termination is requested: it turns the engine, writes noted TANs, syncs the TAN file while the
 * state is 0, runs socket events for 1 ms and ends the turn with the clock's tick. Socket events
 * and the node getters call the engine under lock_. TAN file writes happen only after that lock is
 * released. Init posts the configuration to the gateway loop and waits on initDone_ until
 * InitOutcome stores a result.
 */
#include "server/can/gateway/tvyr4_sorel.h"

#include "lib/text/convert.h"

namespace vyr4 {

// basic_ is made only when no log function is given, which is the one case where Log uses it.
// engine_ is declared after links_, udp_, recorder_ and files_, so the references it takes are to
// members already built.
TVyr4Sorel::TVyr4Sorel(std::function<OvanoProperties()> settings, SorelOptions options)
    : plat::ServiceThread("Sorel"),
      settings_(std::move(settings)),
      clock_(options.clock != nullptr ? *options.clock : systemClock()),
      log_(std::move(options.log)),
      operatorLine_(std::move(options.operatorLine)),
      basic_(log_ ? nullptr : std::make_unique<TVyr4xBasic>()),
      links_(loop(), *this),
      udp_(loop(), *this),
      recorder_(ReportSinks{[this](const std::u16string& line) { Log(uni2utf(line)); },
                            [this](const std::u16string& line) {
                              if (operatorLine_) operatorLine_(line);
                            }}),
      engine_(links_, udp_, recorder_, files_, clock_,
              {[this](const std::string& line) { Log(line); },
               [this](std::uint8_t r) { InitOutcome(r); }}) {}

TVyr4Sorel::~TVyr4Sorel() {
  // The thread is stopped and joined in the body, so Execute no longer runs when the members it
  // uses are destroyed afterwards.
  stopAndJoin();
}

void TVyr4Sorel::Log(const std::string& line) {
  if (log_) {
    log_(line);
  } else {
    basic_->logfile(u"SorelLog", utf2uni(line));
  }
}

void TVyr4Sorel::Execute() {
  begun_.store(true);
  {
    std::lock_guard guard(lock_);
    engine_.BeginRun();
  }
  while (!terminateRequested()) {
    {
      std::lock_guard guard(lock_);
      engine_.Turn();
    }
    WriteNotedTans();
    if (engine_.State() == 0) (void)files_.SyncMaxTan();  // nothing to do once synced
    // Socket events run inside this call and take lock_ themselves. Holding lock_ here would block
    // the thread on its own non-recursive mutex.
    loop().runFor(std::chrono::milliseconds(1));
    engine_.EndTurn(clock_.tick());
  }
  {
    std::lock_guard guard(lock_);
    engine_.EndRun();
  }
  WriteNotedTans();
  (void)files_.SyncMaxTan();
}

void TVyr4Sorel::WriteNotedTans() {
  if (!files_.MaxTanNoted()) return;
  const bool written = files_.WriteNotedMaxTan();
  // Only a change is reported. Two failed writes in a row log once. Because the flag starts true,
  // a first success logs nothing.
  if (written == tanFileWritten_) return;
  tanFileWritten_ = written;
  const std::string line =
      written ? "Vyr4xMaxTAN.kvd written again"
              : "Vyr4xMaxTAN.kvd could not be written (" + files_.LastError() +
                    "): the highest TANs are kept in memory and written with the next change";
  Log(line);
  if (operatorLine_) operatorLine_(utf2uni(line));
}

void TVyr4Sorel::OnException(const std::string& what) {
  Log("Exception: " + what);
}

// --- the main window's operations --------------------------------------------------------------

std::uint8_t TVyr4Sorel::Init() {
  const GatewayConfig config = GatewayConfigFromSettings(settings_());
  {
    std::lock_guard guard(initMutex_);
    // The result of an earlier Init is cleared before posting, so the wait below cannot end on it.
    initResult_.reset();
  }
  loop().post([this, config] {
    std::lock_guard guard(lock_);
    const std::uint8_t result = engine_.BeginInit(config);
    engine_.EndBurst();
    // A zero result is not reported here. The wait ends when the engine calls InitOutcome itself,
    // or when kInitWait runs out.
    if (result != 0) InitOutcome(result);
  });
  std::unique_lock wait(initMutex_);
  // A timeout gives 5, the same code as a local link that did not open.
  if (!initDone_.wait_for(wait, kInitWait, [this] { return initResult_.has_value(); })) return 5;
  return *initResult_;
}

void TVyr4Sorel::InitOutcome(std::uint8_t result) {
  {
    std::lock_guard guard(initMutex_);
    initResult_ = result;
  }
  initDone_.notify_all();
}

void TVyr4Sorel::Stop() {
  engine_.Stop();
}

bool TVyr4Sorel::IsStopped() {
  // The engine counts as stopped at state 0 once it is closed, or if the thread is not running at
  // all.
  return engine_.State() == 0 && (engine_.Closed() || !running());
}

std::int32_t TVyr4Sorel::GetFrameRate(std::uint8_t cc, std::uint8_t line) {
  std::lock_guard guard(lock_);
  return engine_.GetFrameRate(cc, line);
}

std::uint8_t TVyr4Sorel::GetCCOfNode(std::uint8_t node) {
  std::lock_guard guard(lock_);
  return engine_.GetCCOfNode(node);
}

std::uint8_t TVyr4Sorel::GetNodeFlags(std::uint8_t node) {
  std::lock_guard guard(lock_);
  return engine_.GetNodeFlags(node);
}

std::uint32_t TVyr4Sorel::GetMasterCCAddress() {
  std::lock_guard guard(lock_);
  return engine_.GetMasterCCAddress();
}

std::int32_t TVyr4Sorel::TakeStatistic(int slot) {
  return static_cast<std::int32_t>(engine_.TakeStatistic(slot));
}

// --- socket events, on the gateway thread --------------------------------------------------------

void TVyr4Sorel::LinkConnected(std::uint8_t cc, std::uint8_t line) {
  std::lock_guard guard(lock_);
  engine_.OnLinkReady(cc, line, true);
  engine_.EndBurst();
}

void TVyr4Sorel::LinkReady(std::uint8_t cc, std::uint8_t line) {
  std::lock_guard guard(lock_);
  engine_.OnLinkReady(cc, line, false);
  engine_.EndBurst();
}

void TVyr4Sorel::LinkData(std::uint8_t cc, std::uint8_t line, std::string_view bytes) {
  {
    std::lock_guard guard(lock_);
    engine_.OnLinkData(cc, line, bytes);
    engine_.EndBurst();
  }
  WriteNotedTans();
}

std::size_t TVyr4Sorel::LinkReadLimit(std::uint8_t cc, std::uint8_t line) {
  std::lock_guard guard(lock_);
  return engine_.LinkReadLimit(cc, line);
}

void TVyr4Sorel::LinkDisconnected(std::uint8_t cc, std::uint8_t line) {
  std::lock_guard guard(lock_);
  engine_.OnLinkDisconnected(cc, line);
}

void TVyr4Sorel::LinkConnectFailed(std::uint8_t cc, std::uint8_t line, int code,
                                   const std::string& text) {
  std::lock_guard guard(lock_);
  engine_.OnConnectFailed(cc, line, code, text);
  engine_.EndBurst();
}

void TVyr4Sorel::LinkError(std::uint8_t cc, std::uint8_t line, int code, const std::string& text) {
  std::lock_guard guard(lock_);
  engine_.OnLinkError(cc, line, code, text);
}

void TVyr4Sorel::UdpData(std::string_view bytes, const std::string& host, std::uint16_t port) {
  {
    std::lock_guard guard(lock_);
    engine_.OnUdpData(bytes, host, port);
  }
  WriteNotedTans();
}

}  // namespace vyr4
