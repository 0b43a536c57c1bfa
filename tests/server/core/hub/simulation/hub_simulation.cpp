#include "tests/server/core/hub/simulation/hub_simulation.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "lib/protocol/hub_frame.h"
#include "lib/time/clock.h"
#include "server/core/hub/hub_engine.h"
#include "server/core/hub/hub_limits.h"
#include "server/core/hub/hub_ring.h"
#include "server/core/hubends/end_watch.h"
#include "tests/server/core/hub/fake_hub_link.h"

namespace vyr4::hubsim {
namespace {

using hubtest::FakeHubLink;

constexpr std::uint32_t kMaxStepMs = 40;
// How long an answer may take to a client that reads on, and a card answer to the gateway,
// from the moment its host wrote it (a step's slack either side).
constexpr std::uint32_t kAnswerWaitMs = 1000 + 2 * kMaxStepMs;
constexpr std::uint32_t kCardWaitMs = 100 + 2 * kMaxStepMs;
// Kinds of the hosts, each with the message type its clients ask and it answers with (so each
// routing rule is met): of another process (the scheduler host first, the common-data host),
// of this process (users, settings), and a kind that never has a host.
struct HostKind {
  std::uint8_t kind;
  std::uint8_t msgtype;
};
constexpr HostKind kOtherKinds[] = {
    {29, hubmsg::kText}, {31, hubmsg::kCommonData}, {40, hubmsg::kText}};
constexpr HostKind kOwnKinds[] = {
    {20, hubmsg::kLogin}, {14, hubmsg::kSettings}, {25, hubmsg::kText}};
constexpr std::uint8_t kHostlessKind = 50;
constexpr std::uint8_t kUsersKind = 20;
// The gateway's CAN command codes: card reads (the users' host subscribes and answers each
// with a card answer to the gateway) and device codes clients subscribe to.
constexpr std::uint8_t kCardRead = 48;
constexpr std::uint8_t kCardAnswer = 49;
constexpr std::uint8_t kDeviceCodes[] = {8, 71, 155};
constexpr std::uint8_t kAllCodes = 255;
// Where peers connect from: programs and the server's services from this machine, clients
// also from the network; the peer that connects, asks and ends at once from one address.
constexpr std::string_view kLoopback = "127.0.0.1";
constexpr std::string_view kNetwork[] = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"};
constexpr std::string_view kChurnAddress = "10.0.0.66";
constexpr std::string_view kDropLine = "Frames to ended connections dropped: ";
constexpr std::string_view kFullLine = "Transmit ring full, frames dropped   ConID: ";
constexpr std::string_view kHeldLine = "Every free number is held";
constexpr std::string_view kBoundLine = "Connection refused, IP: ";
constexpr std::string_view kAllHeldLine = "Connection refused, every free number is held";

std::uint8_t MessageTypeOf(std::uint8_t kind) {
  for (const auto& kinds :
       {std::span<const HostKind>(kOtherKinds), std::span<const HostKind>(kOwnKinds)})
    for (const HostKind& k : kinds)
      if (k.kind == kind) return k.msgtype;
  return hubmsg::kText;
}

struct StoryName {
  Story story;
  std::string_view name;
};
constexpr StoryName kStoryNames[] = {
    {Story::kLinkLoss, "link-loss"},
    {Story::kLateAnswers, "late-answers"},
    {Story::kVeryLate, "very-late"},
    {Story::kSlowReaders, "slow-readers"},
    {Story::kStalledReaders, "stalled-readers"},
    {Story::kExhaustion, "exhaustion"},
    {Story::kOwnHosts, "own-hosts"},
    {Story::kNoHost, "no-host"},
    {Story::kSecondHost, "second-host"},
    {Story::kCan, "can"},
    {Story::kCustomerChange, "customer-change"},
    {Story::kEndNotices, "end-notices"},
    {Story::kDeafHosts, "deaf-hosts"},
    {Story::kSmallQueues, "small-queues"},
    {Story::kRestarts, "restarts"},
};

// splitmix64: the same draws for a seed on every machine.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint32_t Below(std::uint32_t n) {
    return n == 0 ? 0 : static_cast<std::uint32_t>(Next() % n);
  }
  bool Chance(std::uint32_t percent) { return Below(100) < percent; }

 private:
  std::uint64_t state_;
};

// The gateway's stream form of a CAN frame (two extra bytes behind it) of `command` whose
// data begins with the 16-bit `sequence`, then `tick` (card answers), then filler.
std::string CanFrame(std::uint8_t command, int sequence, std::uint32_t tick, std::size_t data,
                     bool extras) {
  const std::size_t total = 26 + std::max<std::size_t>(data, 6) + (extras ? 2 : 0);
  std::string f(total, '\x5A');
  f[0] = static_cast<char>(total & 0xFF);
  f[1] = static_cast<char>(total >> 8);
  f[2] = static_cast<char>(extras ? 0x80 : 0);
  f[22] = static_cast<char>(command);
  f[26] = static_cast<char>(sequence & 0xFF);
  f[27] = static_cast<char>((sequence >> 8) & 0xFF);
  for (int i = 0; i < 4; ++i)
    f[28 + static_cast<std::size_t>(i)] = static_cast<char>(tick >> (8 * i));
  if (extras) {
    f[total - 2] = 3;  // controller
    f[total - 1] = 1;  // line
  }
  std::uint8_t x = 0;
  for (std::size_t i = 4; i < total; ++i) x ^= static_cast<std::uint8_t>(f[i]);
  f[3] = static_cast<char>(x);
  return f;
}
int SequenceOf(std::string_view can) {
  return static_cast<std::uint8_t>(can[26]) | static_cast<std::uint8_t>(can[27]) << 8;
}
std::uint32_t TickOf(std::string_view can) {
  std::uint32_t t = 0;
  for (int i = 3; i >= 0; --i)
    t = t << 8 | static_cast<std::uint8_t>(can[28 + static_cast<std::size_t>(i)]);
  return t;
}

// One connection's bytes as a peer sees them.
struct Wire {
  int number = 0;  // 0: not connected
  std::string address;
  std::string out;  // written, not yet taken by the hub
  std::string in;   // received, not yet parsed
  std::uint64_t written = 0;
  std::uint64_t fed = 0;  // of `written`, what the hub has taken
  std::uint64_t consumed = 0;
};

// An answer a host still owes: `left` messages to number `conid`, the next one at `due`.
struct Owed {
  int conid = 0;
  int client = 0;     // the asker
  std::string token;  // "<client>.<request>.<host program>.<its link losses then>"
  int left = 0;
  std::uint32_t due = 0;
  std::uint32_t gap = 0;
  std::size_t pad = 0;  // bytes each message carries besides the token (bulk answers)
};

// A frame a host wrote that the hub has not taken yet: an answer to `client` (or, with client
// -1, a card answer), ending at `end` of the host's stream.
struct Written {
  std::uint64_t end = 0;
  int client = -1;
  int conid = 0;
  std::string token;  // the full token (a card answer: its read's sequence)
  std::uint32_t wrote = 0;
};

// An answer the hub took that its receiver is owed.
struct Awaited {
  std::uint32_t wrote = 0;
  int host = 0;  // program
  int link = 0;  // its link losses then
};

struct Client {
  int id = 0;
  std::uint8_t kind = 0;
  Wire wire;
  std::uint32_t since = 0;  // when it connected
  bool askedToIdentify = false;
  bool identified = false;
  enum class Reading { kOn, kPulses, kStalled } reading = Reading::kOn;
  std::uint32_t readingChange = 0;  // when pulses or a stall end
  std::uint32_t lastSlow = 0;       // when it last read slowly (0: never)
  int requests = 0;
  std::deque<std::uint64_t> requestEnds;   // where each request not yet taken by the hub ends
  bool requestTaken = false;               // the hub took a request since the last cycle
  std::optional<int> tellBy;               // step by which "host missing" must have come
  std::uint32_t tellSince = 0;             // when that became due
  std::map<std::string, Awaited> awaited;  // by full token
  std::set<std::uint8_t> codes;            // CAN codes subscribed
  std::map<std::uint8_t, int> canNext;     // per code, the sequence the next frame carries
};

struct Host {
  int program = 0;
  std::uint8_t kind = 0;
  bool ownProcess = false;
  bool keepsAnswers = true;  // keeps what it owes across a link loss
  bool toldOfEnds = false;   // of another process, asks the hub for end notices (the scheduler
                             // host): ends what it owes an ended asker and lets go of the number
  bool letsGo = true;        // answers each end notice with its let-go
  bool visitor = false;      // links once, asks for end notices and leaves for good
  bool gone = false;
  bool cards = false;  // subscribes to card reads and answers each (the users' host)
  Wire wire;
  bool away = true;
  std::uint32_t back = 0;
  std::uint32_t leaveAt = 0;               // a visitor
  std::optional<std::uint32_t> deafUntil;  // it reads nothing until then
  int linkLosses = 0;
  bool identified = false;  // it has answered the hub's identify request on this link
  std::vector<Owed> owed;
  std::deque<int> cardReads;  // sequences of card reads to answer
  std::deque<Written> written;
  std::uint64_t dropsPending = 0;  // frames to ended askers the hub took and may not have read
  std::unique_ptr<ConnectionEndWatch> watch;
};

// The gateway on the CAN listener (peer 1): a stream of frames with a sequence per command
// code, and the card answers it reads back.
struct Gateway {
  bool linked = false;
  std::string out;
  std::string in;
  std::array<int, 256> next{};
  std::map<std::pair<int, std::uint32_t>, Awaited> awaited;  // card answers by (read, tick)
};

// The engine as the port a host link of this process attaches through.
class EnginePort final : public ConnectionEndsPort {
 public:
  explicit EnginePort(HubEngine& engine) : engine_(engine) {}
  Attachment AttachHost(int own, std::uint16_t localPort) override {
    return engine_.AttachHost(own, localPort);
  }

 private:
  HubEngine& engine_;
};

class Simulation {
 public:
  Simulation(std::uint64_t seed, const Options& options)
      : options_(options),
        rng_(seed),
        laterRng_(seed ^ 0xA5A5A5A5A5A5A5A5ull),
        clock_(46000.5, static_cast<std::uint32_t>(seed * 7919u)) {}

  Result Run();

 private:
  bool Has(Story s) const { return options_.stories.test(static_cast<std::size_t>(s)); }
  std::uint32_t Now() const { return clock_.tick(); }
  bool Reached(std::uint32_t tick) const { return Now() - tick < 0x80000000u; }
  // Whether `a` came before `b` (ticks that may wrap).
  static bool Before(std::uint32_t a, std::uint32_t b) { return b - a - 1 < 0x80000000u; }

  void Setup();
  void Step(bool act);
  void Act();
  void ConnectClient(bool churn);
  void EndClient(int id);
  void Identify(Client& c);
  void Request(Client& c);
  void SendEndNotice();
  void LoseLink(Host& h);
  void CustomerChange();
  void ReturnHosts();
  void HostsTurn();
  void GatewayTurn();
  // What each peer wrote reaches the hub in reads split at any byte: the hosts' and the
  // gateway's all in this step (now and then in two reads with a cycle between), a client's
  // with a chance and now and then only a part.
  void Feed();
  void FeedWire(Wire& w, std::size_t most);
  void FeedHost(Host& h, std::size_t most);
  void FeedGateway(std::size_t most);
  void NoteFed(Host& h, const Written& f);
  // One hub cycle, and who it must tell "host missing".
  void Cycle();
  void Deliver();
  // Takes the complete frames `w` has received, in order: `on` gets each (with its bytes)
  // before it counts as consumed; a broken frame fails the run as `who`'s.
  template <class On>
  void TakeFrames(Wire& w, const std::string& who, On&& on);
  void ReadClient(Client& c);
  void ReadHost(Host& h);
  void ReadGateway();
  // What a host or a client does with one frame it received.
  void HostReceived(Host& h, const vyr4csdatamsg& m);
  void ClientReceived(Client& c, const vyr4csdatamsg& m);
  void ClientCan(Client& c, const vyr4csdatamsg& m);
  void Readers();
  // `c` is to be told "host missing" within the next step.
  void Expect(Client& c) {
    c.tellBy = step_ + 1;
    c.tellSince = Now();
  }
  void CheckTold();
  void CheckAwaited();
  // After the last step: no more requests or answers; the hub's lines are said, and what they
  // counted is checked.
  void Settle();
  void OnLine(const std::string& line);
  // "host <kind>/<program>" (two host programs of one kind told apart).
  static std::string HostName(const Host& h) {
    return "host " + std::to_string(h.kind) + "/" + std::to_string(h.program);
  }
  std::string ClientName(const Client& c) const {
    return "client " + std::to_string(c.id) + " (kind " + std::to_string(c.kind) + ", from " +
           c.wire.address + ") at number " + std::to_string(c.wire.number);
  }
  std::string HostDiagnosis(const Host& h, int linkThen) const;
  // How many clients hold back their reading and what the hub keeps for them.
  std::string ReadersDiagnosis() const;
  void Fail(std::string rule, std::string what, std::string diagnosis = "");
  void Trace(const std::string& line) const {
    if (options_.trace)
      std::fprintf(stderr, "%d @%u: %s\n", step_, static_cast<unsigned>(Now()), line.c_str());
  }

  // A connection from `address`: refused (0) as the listener refuses it; a program on this
  // machine refused while a number is free fails the run.
  int Connect(Wire& w, std::string_view address, const std::string& who);
  void Disconnect(Wire& w);
  void Write(Wire& w, const std::string& frame);
  bool HostPresent(std::uint8_t kind) const { return engine_->Table().OfType(kind | 0x80).Any(); }
  void Ended(Host& h, int connection);
  void Deaf(Host& h);

  Options options_;
  Rng rng_;
  // The draws of the stories added later, so that a seed keeps the draws it had before.
  Rng laterRng_;
  ManualClock clock_;
  FakeHubLink hub_;
  FakeHubLink can_;
  std::unique_ptr<HubEngine> engine_;
  std::unique_ptr<EnginePort> port_;
  int step_ = 0;
  int pool_ = kHubMaxConnections;  // numbers 1..pool_ are given to connections
  bool flood_ = false;
  std::set<int> free_;          // of those, the ones no connection holds
  std::size_t maxClients_ = 0;  // clients connected at once at most
  int connects_ = 0;
  std::map<int, Client> clients_;  // by id
  std::vector<Host> hosts_;
  Gateway gateway_;
  std::array<int, kHubTableSize> clientAt_{};  // client id per number (0: none)
  std::array<int, kHubTableSize> hostAt_{};    // host program + 1 per number (0: none)
  struct Gone {
    std::uint32_t at = 0;
    std::string address;
  };
  std::map<int, Gone> endedAt_;  // client id → its end
  // The hub's lines: frames the drop lines counted; the numbers whose full transmit ring was
  // said and that have not been given room since; when every free number was last said held.
  std::uint64_t saidDrops_ = 0;
  std::array<bool, kHubTableSize> fullSaid_{};
  std::array<bool, kHubTableSize> roomSince_{};
  std::optional<std::uint32_t> heldSaidAt_;
  // The addresses said refused for the numbers their ended connections hold, and whether the
  // refusal for every free number held was said, since they (a peer from the network) were
  // last admitted.
  std::set<std::string> boundSaid_;
  bool allHeldSaid_ = false;
  // Answers the hub took per asker; of those, the most the hub may have taken for an asker
  // that had ended; and frames of hosts of this process to askers that had ended that the hub
  // read (it must drop and count each).
  std::map<int, std::uint64_t> fedTo_;
  std::uint64_t toEnded_ = 0;
  std::uint64_t ownDrops_ = 0;
  int nextClient_ = 1;
  Result result_;
  Drawn& drawn() { return result_.drawn; }
};

Result Simulation::Run() {
  Setup();
  for (step_ = 0; step_ < options_.steps && !result_.failure; ++step_) Step(true);
  if (!result_.failure) Settle();
  return std::move(result_);
}

void Simulation::Step(bool act) {
  clock_.advanceMs(1 + rng_.Below(kMaxStepMs));
  if (act) {
    ReturnHosts();
    // Hosts answer before the step's ends, and the hub reads and hosts read with a lag, so
    // an answer can meet its asker's end on the way.
    HostsTurn();
    GatewayTurn();
    Act();
  }
  Feed();
  Cycle();
  Deliver();
  CheckTold();
  CheckAwaited();
}

void Simulation::Setup() {
  HubQueueLimits queues;
  if (Has(Story::kSmallQueues)) {
    queues.perConnection = 2048 + rng_.Below(256 * 1024);
    queues.total = queues.perConnection * (2 + rng_.Below(14));
  }
  engine_ = std::make_unique<HubEngine>(hub_, can_, clock_,
                                        HubSinks{[this](const std::string& l) { OnLine(l); },
                                                 [this](const std::string& l) { OnLine(l); },
                                                 [this](const std::string& l) { OnLine(l); }},
                                        queues);
  port_ = std::make_unique<EnginePort>(*engine_);
  // Numbers run out: few of them, or all of them and a peer that connects, asks and ends
  // dozens of times a step.
  flood_ = Has(Story::kExhaustion) && rng_.Chance(20);
  if (Has(Story::kExhaustion) && !flood_)
    pool_ = 12 + static_cast<int>(rng_.Below(rng_.Chance(30) ? 70 : 20));
  maxClients_ = 10 + rng_.Below(rng_.Chance(20) ? 190 : 40);  // now and then numbers above 64
  for (int n = 1; n <= pool_; ++n) free_.insert(n);
  const int others = 1 + static_cast<int>(rng_.Below(3));
  for (int i = 0; i < others; ++i) {
    Host h;
    h.kind = kOtherKinds[i].kind;
    h.keepsAnswers = i > 0 || rng_.Chance(50);  // the scheduler host ends its sequences
    h.toldOfEnds = i == 0;
    hosts_.push_back(std::move(h));
  }
  if (Has(Story::kSecondHost)) {
    // A second host program of one kind beside the first (the hub says so and routes requests
    // to the lowest number); of the scheduler host's kind too (one for another data folder):
    // both follow the kind's ends, and each is told every end.
    Host& first = hosts_[rng_.Below(static_cast<std::uint32_t>(hosts_.size()))];
    // The scheduler host of another data folder ends its sequences when its link is lost; the
    // first of the kind keeps its answers as it drew (with restarts) or ends them too.
    if (first.toldOfEnds && !Has(Story::kRestarts)) first.keepsAnswers = false;
    Host h;
    h.kind = first.kind;
    h.keepsAnswers = first.keepsAnswers && !first.toldOfEnds;
    h.toldOfEnds = first.toldOfEnds;
    hosts_.push_back(std::move(h));
  }
  const int own =
      Has(Story::kOwnHosts) ? 1 + static_cast<int>(rng_.Below(3)) : (Has(Story::kCan) ? 1 : 0);
  for (int i = 0; i < own; ++i) {
    Host h;
    h.kind = kOwnKinds[i].kind;
    h.ownProcess = true;
    h.cards = h.kind == kUsersKind && Has(Story::kCan);
    h.watch = std::make_unique<ConnectionEndWatch>(port_.get());
    hosts_.push_back(std::move(h));
  }
  for (Host& h : hosts_) h.back = Now();  // each links at its first turn
  if (Has(Story::kEndNotices)) {
    // Programs of another process that link as a host of any kind served here, ask for end
    // notices, and leave for good.
    const int visitors = 1 + static_cast<int>(rng_.Below(2));
    std::vector<std::uint8_t> kinds;
    for (const Host& h : hosts_) kinds.push_back(h.kind);
    for (int i = 0; i < visitors; ++i) {
      Host h;
      h.kind = kinds[rng_.Below(static_cast<std::uint32_t>(kinds.size()))];
      h.toldOfEnds = true;
      h.keepsAnswers = false;
      // A scheduler host of another data folder lets go of each end; a program of the
      // product's kinds that asked once may not understand what it is told.
      const bool productKind = h.kind == kOtherKinds[1].kind || h.kind == kOtherKinds[2].kind;
      h.letsGo = !productKind || rng_.Chance(50);
      h.visitor = true;
      h.back = Now() + 200 + rng_.Below(static_cast<std::uint32_t>(options_.steps) * 15);
      hosts_.push_back(std::move(h));
    }
  }
  for (std::size_t i = 0; i < hosts_.size(); ++i) hosts_[i].program = static_cast<int>(i);
}

// --- connections ---------------------------------------------------------------------------

int Simulation::Connect(Wire& w, std::string_view address, const std::string& who) {
  if (free_.empty()) return 0;
  const bool program = address == kLoopback && !who.starts_with("client");
  const int port = 50000 + (++connects_ % 10000);
  if (!engine_->HubConnectionRequest(std::string(address), port)) {
    if (address != kLoopback) ++drawn().networkRefused;
    if (program)
      Fail("program-refused",
           who + " was refused while " + std::to_string(free_.size()) + " numbers were free");
    return 0;
  }
  const int n = engine_->ChooseNumber(free_);
  if (free_.count(n) == 0) {
    if (address != kLoopback) ++drawn().networkRefused;
    if (program)
      Fail("program-refused",
           who + " was given no number while " + std::to_string(free_.size()) + " were free");
    return 0;
  }
  free_.erase(n);
  // An address admitted again may be said refused again.
  boundSaid_.erase(std::string(address));
  if (address != kLoopback) allHeldSaid_ = false;
  w = Wire{};
  w.number = n;
  w.address = std::string(address);
  hub_.hosts[n] = w.address;
  ++hub_.connections;
  engine_->HubConnected(n);
  return n;
}

void Simulation::Disconnect(Wire& w) {
  const int n = w.number;
  engine_->HubDisconnected(n, "gone");
  free_.insert(n);
  --hub_.connections;
  hub_.sent.erase(n);
  hub_.limit.erase(n);
  hub_.blocked.erase(n);
  hub_.disconnected.erase(n);
  hub_.hosts.erase(n);
  fullSaid_[static_cast<std::size_t>(n)] = false;
  w = Wire{};
}

void Simulation::Write(Wire& w, const std::string& frame) {
  w.out += frame;
  w.written += frame.size();
}

void Simulation::ConnectClient(bool churn) {
  Client c;
  c.id = nextClient_++;
  std::vector<std::uint8_t> kinds;
  for (const Host& h : hosts_) kinds.push_back(h.kind);
  if (Has(Story::kNoHost)) kinds.push_back(kHostlessKind);
  c.kind = churn ? hosts_[0].kind : kinds[rng_.Below(static_cast<std::uint32_t>(kinds.size()))];
  const std::string_view address =
      churn ? (rng_.Chance(80) ? kChurnAddress : kNetwork[0])
            : (rng_.Chance(40)
                   ? kLoopback
                   : kNetwork[rng_.Below(static_cast<std::uint32_t>(std::size(kNetwork)))]);
  const int n = Connect(c.wire, address, "client " + std::to_string(c.id));
  if (n == 0) return;
  c.since = Now();
  Trace("client " + std::to_string(c.id) + " kind " + std::to_string(c.kind) + " from " +
        std::string(address) + " at " + std::to_string(n));
  clientAt_[static_cast<std::size_t>(n)] = c.id;
  const int id = c.id;
  Client& placed = clients_.emplace(id, std::move(c)).first->second;
  if (!churn) return;
  // Connect, identify, ask and go, as fast as a peer can.
  Write(placed.wire, identify_answer({placed.kind, false, 0}));
  placed.identified = true;
  Request(placed);
  FeedWire(placed.wire, SIZE_MAX);
  placed.requestEnds.clear();
  placed.requestTaken = true;
  Cycle();
  Deliver();
  if (clients_.count(id) != 0) EndClient(id);
}

void Simulation::EndClient(int id) {
  Client& c = clients_.at(id);
  const auto n = static_cast<std::size_t>(c.wire.number);
  clientAt_[n] = 0;
  Trace("client " + std::to_string(id) + " at " + std::to_string(n) + " ends");
  endedAt_[id] = Gone{Now(), c.wire.address};
  // What the hub took for it and has not passed on yet may be dropped for it as ended.
  for (const Host& h : hosts_)
    if (!h.away && engine_->HubReadLimit(h.wire.number) != HubRing::kCapacity) {
      toEnded_ += fedTo_[id];
      break;
    }
  Disconnect(c.wire);
  clients_.erase(id);
}

void Simulation::Identify(Client& c) {
  Write(c.wire, identify_answer({c.kind, false, 0}));
  c.identified = true;
  if (!Has(Story::kCan) || !rng_.Chance(50)) return;
  std::string codes;
  if (rng_.Chance(10)) {
    codes.push_back(static_cast<char>(kAllCodes));
  } else {
    for (const std::uint8_t code : kDeviceCodes)
      if (rng_.Chance(50)) codes.push_back(static_cast<char>(code));
    if (codes.empty()) codes.push_back(static_cast<char>(kDeviceCodes[0]));
  }
  for (const char code : codes) c.codes.insert(static_cast<std::uint8_t>(code));
  Write(c.wire, hub_frame({c.kind, false, 0}, hubmsg::kSubscribe, codes));
}

void Simulation::Request(Client& c) {
  const int seq = ++c.requests;
  Write(c.wire, hub_frame({c.kind, false, 0}, MessageTypeOf(c.kind),
                          "req=" + std::to_string(c.id) + "." + std::to_string(seq) + ";"));
  c.requestEnds.push_back(c.wire.written);
  Trace("client " + std::to_string(c.id) + " at " + std::to_string(c.wire.number) + " asks " +
        std::to_string(seq));
}

// End notices from those that must not send them: a client (as itself, or claiming its
// kind's host bit) or a host of this process. They change nothing anyone receives.
void Simulation::SendEndNotice() {
  if (rng_.Chance(60) && !clients_.empty()) {
    auto it = clients_.begin();
    std::advance(it, rng_.Below(static_cast<std::uint32_t>(clients_.size())));
    Client& c = it->second;
    const bool claimsHost = rng_.Chance(30);
    const auto conid = static_cast<std::uint16_t>(
        claimsHost ? rng_.Below(static_cast<std::uint32_t>(pool_) + 1) : 0);
    Write(c.wire, hub_frame({c.kind, claimsHost, conid}, hubmsg::kEndNotice, ""));
    ++drawn().endNotices;
    Trace("client " + std::to_string(c.id) + " sends an end notice");
    return;
  }
  for (Host& h : hosts_) {
    if (!h.ownProcess || h.away || !h.identified) continue;
    const auto conid = static_cast<std::uint16_t>(
        rng_.Chance(50) ? 0 : rng_.Below(static_cast<std::uint32_t>(pool_) + 1));
    Write(h.wire, hub_frame({h.kind, true, conid}, hubmsg::kEndNotice, ""));
    ++drawn().endNotices;
    Trace(HostName(h) + " sends an end notice for " + std::to_string(conid));
    return;
  }
}

void Simulation::LoseLink(Host& h) {
  const bool wasPresent = HostPresent(h.kind);
  Trace(HostName(h) + " at " + std::to_string(h.wire.number) + " loses its link");
  hostAt_[static_cast<std::size_t>(h.wire.number)] = 0;
  Disconnect(h.wire);
  // What the hub took and had not passed on is lost with the link, and so is what its
  // receivers were owed of it.
  for (auto& [id, c] : clients_)
    std::erase_if(c.awaited, [&](const auto& a) {
      return a.second.host == h.program && a.second.link == h.linkLosses;
    });
  std::erase_if(gateway_.awaited, [&](const auto& a) {
    return a.second.host == h.program && a.second.link == h.linkLosses;
  });
  h.written.clear();
  h.dropsPending = 0;
  h.identified = false;
  h.deafUntil.reset();
  h.cardReads.clear();
  ++h.linkLosses;
  h.away = true;
  const bool longAway = rng_.Chance(20);
  h.back = Now() + (longAway ? 30000 + rng_.Below(10000) : 200 + rng_.Below(5000));
  if (h.ownProcess) {
    h.watch->Detach([&](int connection, const std::string&) { Ended(h, connection); });
  } else if (!h.keepsAnswers) {
    h.owed.clear();
  } else if (Has(Story::kRestarts) && !h.visitor && laterRng_.Chance(30)) {
    // Killed and started anew: its new process owes nothing and links as a new connection.
    h.owed.clear();
    ++drawn().restarts;
    Trace(HostName(h) + " is started anew as a new process");
  }
  if (h.visitor) h.gone = true;
  // The hub tells the clients it knows of the kind when its last host goes (those whose
  // identification it reads later are told then).
  if (!wasPresent || HostPresent(h.kind)) return;
  for (auto& [id, c] : clients_)
    if (engine_->Table().Type(c.wire.number) == c.kind && c.kind == h.kind) Expect(c);
}

// A customer change: the server kills and restarts every host program, and its own services
// relink together.
void Simulation::CustomerChange() {
  Trace("customer change");
  ++drawn().customerChanges;
  const std::uint32_t ownBack = Now() + 50 + rng_.Below(1500);
  for (Host& h : hosts_) {
    if (h.away || h.visitor) continue;
    LoseLink(h);
    if (h.ownProcess) {
      h.back = ownBack;
    } else {
      h.owed.clear();
      h.back = Now() + 300 + rng_.Below(5000);
    }
  }
}

void Simulation::ReturnHosts() {
  for (Host& h : hosts_) {
    if (h.visitor && !h.away && Reached(h.leaveAt)) {
      LoseLink(h);
      continue;
    }
    if (!h.away || h.gone || !Reached(h.back)) continue;
    const int n = Connect(h.wire, kLoopback, HostName(h));
    if (n == 0) continue;
    h.away = false;
    if (h.visitor) h.leaveAt = Now() + 200 + rng_.Below(8000);
    hostAt_[static_cast<std::size_t>(n)] = h.program + 1;
    Trace(HostName(h) + " links at " + std::to_string(n));
  }
}

void Simulation::Ended(Host& h, int connection) {
  std::erase_if(h.owed, [&](const Owed& o) { return o.conid == connection; });
}

void Simulation::Deaf(Host& h) {
  h.deafUntil = Now() + 300 + rng_.Below(4000);
  hub_.limit[h.wire.number] = 0;
  ++drawn().deafHosts;
  Trace(HostName(h) + " stops reading");
}

// --- one step's actions --------------------------------------------------------------------

void Simulation::Act() {
  std::vector<int> ids;
  for (const auto& [id, c] : clients_) ids.push_back(id);
  const auto any = [&]() -> Client* {
    if (ids.empty()) return nullptr;
    return &clients_.at(ids[rng_.Below(static_cast<std::uint32_t>(ids.size()))]);
  };
  const auto anyHost = [&]() -> Host& {
    return hosts_[rng_.Below(static_cast<std::uint32_t>(hosts_.size()))];
  };
  const std::uint32_t roll = rng_.Below(100);
  if (roll < 12) {
    if (clients_.size() < maxClients_) ConnectClient(false);
  } else if (roll < 24) {
    for (auto& [id, c] : clients_) {
      if (!c.askedToIdentify || c.identified) continue;
      Identify(c);
      break;
    }
  } else if (roll < 48) {
    if (Client* c = any(); c && c->identified) Request(*c);
  } else if (roll < 56) {
    if (Client* c = any()) EndClient(c->id);
  } else if (roll < 60) {
    if (!Has(Story::kLinkLoss)) return;
    // Now and then several at once.
    const int count = rng_.Chance(15) ? 2 + static_cast<int>(rng_.Below(2)) : 1;
    for (int i = 0; i < count; ++i)
      if (Host& h = anyHost(); !h.away) LoseLink(h);
  } else if (roll < 64) {
    Client* c = any();
    if (!c || c->reading != Client::Reading::kOn) return;
    if (Has(Story::kSlowReaders) && rng_.Chance(50)) {
      c->reading = Client::Reading::kPulses;
      c->readingChange = Now() + 500 + rng_.Below(5000);
      hub_.limit[c->wire.number] = 0;
    } else if (Has(Story::kStalledReaders)) {
      c->reading = Client::Reading::kStalled;
      c->readingChange = Now() + 500 + rng_.Below(4000);
      hub_.limit[c->wire.number] = 0;
    }
  } else if (roll < 76) {
    if (!Has(Story::kExhaustion)) return;
    const std::uint32_t burst = flood_ ? 20 + rng_.Below(40) : 1;
    for (std::uint32_t i = 0; i < burst && clients_.size() < maxClients_; ++i) ConnectClient(true);
  } else if (roll < 78) {
    if (Has(Story::kCustomerChange) && rng_.Chance(5)) CustomerChange();
  } else if (roll < 81) {
    if (Has(Story::kEndNotices)) SendEndNotice();
  } else if (roll < 83) {
    if (Host& h = anyHost(); Has(Story::kDeafHosts) && !h.away && !h.deafUntil) Deaf(h);
  }
}

void Simulation::HostsTurn() {
  for (Host& h : hosts_) {
    if (h.away || !h.identified) continue;
    if (h.ownProcess)
      (void)h.watch->Reach(h.wire.consumed, h.wire.written,
                           [&](int connection, const std::string&) { Ended(h, connection); });
    for (; !h.cardReads.empty(); h.cardReads.pop_front()) {
      const int read = h.cardReads.front();
      Write(h.wire, hub_frame({h.kind, true, 0}, hubmsg::kCan,
                              CanFrame(kCardAnswer, read, Now(), 6, false)));
      h.written.push_back(Written{h.wire.written, -1, 0, std::to_string(read), Now()});
    }
    int budget = 8;  // messages a turn
    for (Owed& o : h.owed) {
      if (budget == 0) break;
      if (!Reached(o.due)) continue;
      const std::string token =
          o.token + "." + std::to_string(o.left) + "." + std::to_string(Now());
      Write(h.wire,
            hub_frame({h.kind, true, static_cast<std::uint16_t>(o.conid)}, MessageTypeOf(h.kind),
                      "ans=" + token + ";" + std::string(o.pad, 'x')));
      h.written.push_back(Written{h.wire.written, o.client, o.conid, token, Now()});
      Trace(HostName(h) + " answers " + token + " to " + std::to_string(o.conid));
      --budget;
      --o.left;
      o.due = Now() + o.gap;
    }
    std::erase_if(h.owed, [](const Owed& o) { return o.left <= 0; });
  }
}

// The gateway forwards what the controllers send: a few frames a step, now and then a burst.
void Simulation::GatewayTurn() {
  if (!Has(Story::kCan)) return;
  if (!gateway_.linked) {
    gateway_.linked = true;
    can_.connections = 1;
    engine_->CanConnected(1);
    engine_->CanReadyToSend(1);  // the socket is writable once connected
  }
  const std::uint32_t frames = rng_.Chance(3) ? 20 + rng_.Below(80) : rng_.Below(3);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const std::uint8_t code =
        rng_.Chance(30) ? kCardRead : kDeviceCodes[rng_.Below(std::size(kDeviceCodes))];
    const int seq = gateway_.next[code]++ & 0xFFFF;
    gateway_.out += CanFrame(code, seq, Now(), 6 + rng_.Below(40), true);
  }
}

void Simulation::FeedWire(Wire& w, std::size_t most) {
  if (w.number == 0 || w.out.empty()) return;
  const std::size_t take = std::min({w.out.size(), engine_->HubReadLimit(w.number), most});
  if (take == 0) return;
  engine_->HubDataIn(w.number, {reinterpret_cast<const std::uint8_t*>(w.out.data()), take});
  w.out.erase(0, take);
  w.fed += take;
}

void Simulation::FeedHost(Host& h, std::size_t most) {
  FeedWire(h.wire, most);
  for (; !h.written.empty() && h.written.front().end <= h.wire.fed; h.written.pop_front())
    NoteFed(h, h.written.front());
}

void Simulation::FeedGateway(std::size_t most) {
  if (!gateway_.linked || gateway_.out.empty()) return;
  const std::size_t take = std::min({gateway_.out.size(), engine_->CanReadLimit(1), most});
  if (take == 0) return;
  engine_->CanDataIn(1, {reinterpret_cast<const std::uint8_t*>(gateway_.out.data()), take});
  gateway_.out.erase(0, take);
}

// The hub has taken frame `f` of host `h`: its receiver is owed it from now on.
void Simulation::NoteFed(Host& h, const Written& f) {
  const Awaited a{f.wrote, h.program, h.linkLosses};
  if (f.client < 0) {
    gateway_.awaited[{std::atoi(f.token.c_str()), f.wrote}] = a;
    return;
  }
  ++fedTo_[f.client];
  if (endedAt_.count(f.client) != 0) {
    ++toEnded_;
    if (h.ownProcess) ++h.dropsPending;
    return;
  }
  auto it = clients_.find(f.client);
  if (it != clients_.end() && it->second.wire.number == f.conid) it->second.awaited[f.token] = a;
}

void Simulation::Feed() {
  bool split = false;
  for (Host& h : hosts_) {
    if (h.wire.number == 0 || h.wire.out.empty() || !rng_.Chance(30)) continue;
    FeedHost(h, 1 + rng_.Below(static_cast<std::uint32_t>(h.wire.out.size())));
    ++drawn().splitReads;
    split = true;
  }
  if (!gateway_.out.empty() && rng_.Chance(30)) {
    FeedGateway(1 + rng_.Below(static_cast<std::uint32_t>(gateway_.out.size())));
    split = true;
  }
  if (split) Cycle();
  for (Host& h : hosts_) FeedHost(h, SIZE_MAX);
  FeedGateway(SIZE_MAX);
  for (auto& [id, c] : clients_) {
    if (c.wire.out.empty() || !rng_.Chance(70)) continue;
    FeedWire(c.wire, rng_.Chance(60)
                         ? SIZE_MAX
                         : 1 + rng_.Below(static_cast<std::uint32_t>(c.wire.out.size())));
    while (!c.requestEnds.empty() && c.requestEnds.front() <= c.wire.fed) {
      c.requestEnds.pop_front();
      c.requestTaken = true;
    }
  }
}

// A client is told its host is missing when the hub reads its identification or a request of
// it while its kind has no host. Whether a host that links or goes in the same cycle comes
// first is the cycle's order: only a kind without a host before and after the cycle counts.
void Simulation::Cycle() {
  std::map<int, std::uint8_t> typeBefore;
  std::set<std::uint8_t> presentBefore;
  for (const auto& [id, c] : clients_) {
    typeBefore[id] = engine_->Table().Type(c.wire.number);
    if (HostPresent(c.kind)) presentBefore.insert(c.kind);
  }
  engine_->RunCycle();
  for (auto& [id, c] : clients_) {
    const bool identifiedNow =
        typeBefore[id] != c.kind && engine_->Table().Type(c.wire.number) == c.kind;
    if ((c.requestTaken || identifiedNow) && presentBefore.count(c.kind) == 0 &&
        !HostPresent(c.kind) && !c.tellBy)
      Expect(c);
    c.requestTaken = false;
  }
  // A host of this process whose stream the hub has read to its end: each frame to an ended
  // asker in it was dropped and is counted.
  for (Host& h : hosts_) {
    if (h.dropsPending == 0 || h.away) continue;
    if (engine_->HubReadLimit(h.wire.number) != HubRing::kCapacity) continue;
    ownDrops_ += h.dropsPending;
    h.dropsPending = 0;
  }
}

// --- reading -------------------------------------------------------------------------------

void Simulation::Deliver() {
  // Connections the hub closed end as the listener would report it.
  const std::set<int> closed = hub_.disconnected;
  for (const int n : closed) {
    const auto i = static_cast<std::size_t>(n);
    if (clientAt_[i] != 0) EndClient(clientAt_[i]);
    if (hostAt_[i] != 0) LoseLink(hosts_[static_cast<std::size_t>(hostAt_[i] - 1)]);
    hub_.disconnected.erase(n);
  }
  Readers();
  for (Host& h : hosts_)
    if (!h.away && !h.deafUntil && rng_.Chance(70)) ReadHost(h);
  ReadGateway();
  std::vector<int> ids;
  for (const auto& [id, c] : clients_) ids.push_back(id);
  for (const int id : ids)
    if (clients_.count(id) != 0) ReadClient(clients_.at(id));
}

// Slow readers make room in pulses, stalled ones and deaf hosts none until their stall ends.
void Simulation::Readers() {
  const auto room = [&](int n, std::size_t bytes, bool all) {
    if (all) {
      hub_.limit.erase(n);
    } else {
      hub_.limit[n] += bytes;
    }
    // The hub may drain the ring now and say a full ring again later.
    roomSince_[static_cast<std::size_t>(n)] = true;
    if (hub_.blocked.erase(n) != 0) engine_->HubReadyToSend(n);
  };
  for (auto& [id, c] : clients_) {
    if (c.reading == Client::Reading::kOn) continue;
    c.lastSlow = Now();
    if (Reached(c.readingChange)) {
      c.reading = Client::Reading::kOn;
      room(c.wire.number, 0, true);
    } else if (c.reading == Client::Reading::kPulses && rng_.Chance(30)) {
      room(c.wire.number, rng_.Below(4096), false);
    }
  }
  for (Host& h : hosts_) {
    if (!h.deafUntil || !Reached(*h.deafUntil)) continue;
    h.deafUntil.reset();
    Trace(HostName(h) + " reads again");
    room(h.wire.number, 0, true);
  }
}

template <class On>
void Simulation::TakeFrames(Wire& w, const std::string& who, On&& on) {
  w.in += hub_.Take(w.number);
  std::size_t at = 0;  // taken from the front in one piece at the end
  while (!result_.failure) {
    const std::string_view rest = std::string_view(w.in).substr(at);
    vyr4csdatamsg m;
    std::size_t size = 0;
    const HubFrameCheck check = take_hub_frame(rest, kHubMaxConId, m, size);
    if (check == HubFrameCheck::kIncomplete) break;
    if (check != HubFrameCheck::kComplete) {
      Fail("broken-frame", who + " received a broken frame");
      break;
    }
    at += size;
    on(m, rest.substr(0, size));
    w.consumed += size;
  }
  w.in.erase(0, at);
}

void Simulation::ReadHost(Host& h) {
  TakeFrames(h.wire, HostName(h),
             [&](const vyr4csdatamsg& m, std::string_view) { HostReceived(h, m); });
}

void Simulation::HostReceived(Host& h, const vyr4csdatamsg& m) {
  Wire& w = h.wire;
  const auto ended = [&](int connection, const std::string&) { Ended(h, connection); };
  if (h.ownProcess) (void)h.watch->Reach(w.consumed, w.written, ended);
  if (m.msgtype == hubmsg::kIdentify) {
    if (h.ownProcess)
      (void)h.watch->Attach(w.number, static_cast<std::uint16_t>(hub_.RemotePort(w.number)), ended);
    Write(w, identify_answer({h.kind, true, 0}));
    h.identified = true;
    if (h.toldOfEnds) Write(w, hub_frame({h.kind, true, 0}, hubmsg::kEndNotice, ""));
    if (h.cards)
      Write(w, hub_frame({h.kind, true, 0}, hubmsg::kSubscribe,
                         std::string(1, static_cast<char>(kCardRead))));
  } else if (m.msgtype == hubmsg::kEndNotice) {
    if (!h.toldOfEnds) {
      Fail("end-notice-to-untold", HostName(h) + (h.ownProcess ? " (of this process)" : "") +
                                       ", which never asked for end notices, received one for " +
                                       std::to_string(m.conid));
      return;
    }
    if (m.conid == 0) return;
    // The asker at m.conid has ended: what is still owed to it is dropped, the number let go.
    Trace(HostName(h) + " is told of the end of " + std::to_string(m.conid));
    Ended(h, m.conid);
    if (h.letsGo) Write(w, hub_frame({h.kind, true, m.conid}, hubmsg::kEndNotice, ""));
  } else if (m.msgtype == hubmsg::kCan) {
    if (h.cards && m.data.size() >= 32 && static_cast<std::uint8_t>(m.data[22]) == kCardRead)
      h.cardReads.push_back(SequenceOf(m.data));
  } else if (m.msgtype == MessageTypeOf(h.kind) && m.cltyp == h.kind &&
             m.data.starts_with("req=")) {
    Owed o;
    o.conid = m.conid;
    o.client = std::atoi(m.data.c_str() + 4);
    o.token = m.data.substr(4, m.data.size() - 5) + "." + std::to_string(h.program) + "." +
              std::to_string(h.linkLosses);
    const bool late = Has(Story::kLateAnswers) && rng_.Chance(30);
    // A bulk answer (a management client loading all users): hundreds of large messages.
    const bool bulk = Has(Story::kSlowReaders) && rng_.Chance(10);
    o.left = bulk ? 20 + static_cast<int>(rng_.Below(130))
                  : 1 + static_cast<int>(rng_.Below(late ? 300 : 4));
    o.gap = bulk ? rng_.Below(10) : 10 + rng_.Below(40);
    if (Has(Story::kSlowReaders) && (bulk || rng_.Chance(30))) o.pad = 1000 + rng_.Below(7000);
    o.due = Now() + (late ? rng_.Below(20000) : rng_.Below(200));
    // Only a host told of ends answers after the hold of a number (30 s after the last frame
    // for it): the product's host programs never stay that quiet on an asker.
    if (h.toldOfEnds && Has(Story::kVeryLate) && rng_.Chance(10))
      o.due = Now() + 30000 + rng_.Below(20000);
    h.owed.push_back(std::move(o));
  }
}

void Simulation::ReadGateway() {
  if (!gateway_.linked) return;
  gateway_.in += can_.Take(1);
  std::size_t at = 0;  // taken from the front in one piece at the end
  while (gateway_.in.size() - at >= 4) {
    const std::string_view f = std::string_view(gateway_.in).substr(at);
    const std::size_t size = static_cast<std::uint8_t>(f[0]) | static_cast<std::uint8_t>(f[1]) << 8;
    if (size < 4) {
      Fail("broken-frame", "the gateway received a frame of length " + std::to_string(size));
      break;
    }
    if (f.size() < size) break;
    at += size;
    if (size < 34 || static_cast<std::uint8_t>(f[22]) != kCardAnswer) continue;
    const int read = SequenceOf(f);
    const std::uint32_t wrote = TickOf(f);
    gateway_.awaited.erase({read, wrote});
    ++drawn().cardAnswers;
    if (Now() - wrote > kCardWaitMs)
      Fail("card-answer-late",
           "the gateway got the answer to card read " + std::to_string(read) + " " +
               std::to_string(Now() - wrote) + " ms after the users' host sent it",
           ReadersDiagnosis());
  }
  gateway_.in.erase(0, at);
}

void Simulation::ReadClient(Client& c) {
  TakeFrames(c.wire, "client " + std::to_string(c.id),
             [&](const vyr4csdatamsg& m, std::string_view bytes) {
               for (const char b : bytes)  // FNV-1a
                 result_.received =
                     (result_.received ^ static_cast<std::uint8_t>(b)) * 0x100000001B3ull;
               ClientReceived(c, m);
             });
}

void Simulation::ClientReceived(Client& c, const vyr4csdatamsg& m) {
  Wire& w = c.wire;
  if (m.conid != w.number && m.msgtype != hubmsg::kIdentify) {
    Fail("frame-for-another", ClientName(c) + " received a frame of type " +
                                  std::to_string(m.msgtype) + " for number " +
                                  std::to_string(m.conid));
    return;
  }
  if (m.msgtype == hubmsg::kIdentify) {
    c.askedToIdentify = true;
    if (c.identified) Write(w, identify_answer({c.kind, false, 0}));  // the component answers
  } else if (m.msgtype == hubmsg::kHostMissing) {
    c.tellBy.reset();
  } else if (m.msgtype == hubmsg::kEndNotice) {
    Fail("end-notice-to-client", ClientName(c) + " received an end notice");
  } else if (m.msgtype == hubmsg::kCan) {
    ClientCan(c, m);
  } else if (m.data.starts_with("ans=")) {
    const std::string token = m.data.substr(4, m.data.find(';') - 4);
    // "<client>.<request>.<host program>.<its link losses then>.<parts left>.<tick sent>"
    std::array<std::uint64_t, 6> f{};
    std::size_t i = 0;
    for (const char ch : token) {
      if (ch == '.') {
        if (++i == f.size()) break;
      } else {
        f[i] = f[i] * 10 + static_cast<std::uint64_t>(ch - '0');
      }
    }
    const auto meant = static_cast<int>(f[0]);
    const Host& host = hosts_[static_cast<std::size_t>(f[2])];
    const auto sent = static_cast<std::uint32_t>(f[5]);
    if (meant != c.id) {
      std::string diagnosis = HostDiagnosis(host, static_cast<int>(f[3]));
      if (auto g = endedAt_.find(meant); g != endedAt_.end())
        diagnosis += "; client " + std::to_string(meant) + " (from " + g->second.address +
                     ") ended " + std::to_string(Now() - g->second.at) + " ms before";
      diagnosis += "; the receiver connected " + std::to_string(Now() - c.since) + " ms before";
      if (heldSaidAt_)
        diagnosis += "; the hub said every free number held " +
                     std::to_string(Now() - *heldSaidAt_) + " ms before";
      Fail("answer-to-another",
           ClientName(c) + " received \"ans=" + token + "\" meant for client " +
               std::to_string(meant) + ", from " + HostName(host),
           std::move(diagnosis));
      return;
    }
    c.awaited.erase(token);
    ++drawn().answers;
    if (c.reading == Client::Reading::kOn && (c.lastSlow == 0 || Before(c.lastSlow, sent)) &&
        Now() - sent > kAnswerWaitMs)
      Fail("answer-late",
           ClientName(c) + " got its answer " + std::to_string(Now() - sent) + " ms after " +
               HostName(host) + " sent it",
           HostDiagnosis(host, static_cast<int>(f[3])));
  }
}

// A CAN frame: of a code the client subscribed to, and, while it reads on, the next of that
// code.
void Simulation::ClientCan(Client& c, const vyr4csdatamsg& m) {
  if (m.data.size() < 28) {
    Fail("can-frame-broken",
         ClientName(c) + " received a CAN frame of " + std::to_string(m.data.size()) + " bytes");
    return;
  }
  const auto code = static_cast<std::uint8_t>(m.data[22]);
  if (c.codes.count(code) == 0 && c.codes.count(kAllCodes) == 0) {
    Fail("can-frame-unsubscribed",
         ClientName(c) + " received a CAN frame of code " + std::to_string(code));
    return;
  }
  const int seq = SequenceOf(m.data);
  ++drawn().canFrames;
  auto it = c.canNext.find(code);
  if (it != c.canNext.end() && it->second != seq && c.reading == Client::Reading::kOn &&
      c.lastSlow == 0)
    Fail("can-frame-lost", ClientName(c) + ", which reads on, received CAN frame " +
                               std::to_string(seq) + " of code " + std::to_string(code) +
                               " after " + std::to_string((it->second - 1) & 0xFFFF));
  c.canNext[code] = (seq + 1) & 0xFFFF;
}

std::string Simulation::HostDiagnosis(const Host& h, int linkThen) const {
  std::string d = HostName(h) + (h.ownProcess   ? " of this process"
                                 : h.visitor    ? " (a program that asked for end notices and left)"
                                 : h.toldOfEnds ? " asking for end notices"
                                                : " not told of ends");
  d += ", " + std::to_string(h.linkLosses - linkThen) + " link losses since the request";
  if (h.away) d += ", away now";
  if (h.deafUntil) d += ", not reading";
  int visitors = 0;
  int gone = 0;
  for (const Host& v : hosts_) {
    if (!v.visitor || v.kind != h.kind || &v == &h || (v.away && !v.gone)) continue;
    ++visitors;
    gone += v.gone ? 1 : 0;
  }
  if (visitors > 0)
    d += "; of its kind, " + std::to_string(visitors) + " programs asked for end notices (" +
         std::to_string(gone) + " left)";
  return d + "; " + ReadersDiagnosis();
}

std::string Simulation::ReadersDiagnosis() const {
  int slow = 0;
  std::size_t backlog = 0;
  for (const auto& [id, c] : clients_) {
    if (c.reading == Client::Reading::kOn) continue;
    ++slow;
    backlog += engine_->TransmitBacklog(c.wire.number);
  }
  return std::to_string(slow) + " clients not reading on, " + std::to_string(backlog) +
         " bytes waiting for them at the hub";
}

void Simulation::CheckTold() {
  for (auto& [id, c] : clients_) {
    if (!c.tellBy || step_ < *c.tellBy) continue;
    // A reader that holds back its own frames is told when it reads again.
    if (c.reading != Client::Reading::kOn || engine_->TransmitBacklog(c.wire.number) > 0) continue;
    // A reader that let its queue fill loses its own frames (the slow-reader rule), this too.
    if (c.lastSlow != 0 && !Before(c.lastSlow, c.tellSince)) {
      c.tellBy.reset();
      continue;
    }
    c.tellBy.reset();
    Fail("host-missing-not-told", ClientName(c) + " was not told that its host is missing");
    if (result_.failure) return;
  }
}

// An answer the hub took reaches a client that reads on, and a card answer the gateway, in
// time; one to a client that read slowly since may be lost with its own frames.
void Simulation::CheckAwaited() {
  for (auto& [id, c] : clients_) {
    for (auto it = c.awaited.begin(); it != c.awaited.end();) {
      const Awaited& a = it->second;
      if (Now() - a.wrote <= kAnswerWaitMs) {
        ++it;
        continue;
      }
      if (c.reading == Client::Reading::kOn && (c.lastSlow == 0 || Before(c.lastSlow, a.wrote))) {
        Fail("answer-late",
             ClientName(c) + " has not got \"ans=" + it->first + "\" " +
                 std::to_string(Now() - a.wrote) + " ms after " +
                 HostName(hosts_[static_cast<std::size_t>(a.host)]) + " sent it (the hub took it)",
             HostDiagnosis(hosts_[static_cast<std::size_t>(a.host)], a.link));
        return;
      }
      it = c.awaited.erase(it);
    }
  }
  for (auto it = gateway_.awaited.begin(); it != gateway_.awaited.end(); ++it) {
    if (Now() - it->second.wrote <= kCardWaitMs) continue;
    Fail("card-answer-late",
         "the gateway has not got the answer to card read " + std::to_string(it->first.first) +
             " " + std::to_string(Now() - it->second.wrote) + " ms after " +
             HostName(hosts_[static_cast<std::size_t>(it->second.host)]) +
             " sent it (the hub took it)",
         ReadersDiagnosis());
    return;
  }
}

void Simulation::OnLine(const std::string& line) {
  Trace("line: " + line);
  if (line.starts_with(kDropLine)) {
    saidDrops_ += std::strtoull(line.c_str() + kDropLine.size(), nullptr, 10);
  } else if (line.starts_with(kFullLine)) {
    const auto n = static_cast<std::size_t>(std::atoi(line.c_str() + kFullLine.size()));
    if (n >= kHubTableSize) return;
    if (fullSaid_[n] && !roomSince_[n])
      Fail("said-twice", "the hub said the full transmit ring of number " + std::to_string(n) +
                             " again, with no room made since: \"" + line + "\"");
    fullSaid_[n] = true;
    roomSince_[n] = false;
  } else if (line.find(kHeldLine) != std::string::npos) {
    heldSaidAt_ = Now();
  } else if (line.starts_with(kBoundLine)) {
    const std::string address =
        line.substr(kBoundLine.size(), line.find(' ', kBoundLine.size()) - kBoundLine.size());
    if (!boundSaid_.insert(address).second)
      Fail("said-twice", "the hub said the refusal of " + address +
                             " again, with no connection of it admitted since: \"" + line + "\"");
  } else if (line.starts_with(kAllHeldLine)) {
    if (allHeldSaid_)
      Fail("said-twice",
           "the hub said the refusal for every free number held again, with no "
           "peer from the network admitted since: \"" +
               line + "\"");
    allHeldSaid_ = true;
  }
}

// The run's last seconds: nobody asks or answers any more; what is on its way arrives, and
// the hub says what it counted.
void Simulation::Settle() {
  for (int i = 0; i < 150 && !result_.failure; ++i) Step(false);
  if (result_.failure) return;
  // Frames to askers that had ended: at most those the hub took after the end (or before,
  // while it had not passed on all it took), at least those of hosts of this process it read
  // after the end.
  const std::uint64_t toEnded = toEnded_;
  drawn().endedDrops = saidDrops_;
  drawn().queueDrops =
      static_cast<std::uint64_t>(engine_->Statistics().Peek(HubStatistics::kTransmitDrops));
  Trace("drop lines count " + std::to_string(saidDrops_) + "; sent to ended askers " +
        std::to_string(toEnded) + ", by hosts of this process after the end " +
        std::to_string(ownDrops_));
  if (saidDrops_ > toEnded || saidDrops_ < ownDrops_)
    Fail("drop-lines", "the hub's lines count " + std::to_string(saidDrops_) +
                           " frames to ended connections dropped; the hosts sent " +
                           std::to_string(toEnded) + " to askers that ended, " +
                           std::to_string(ownDrops_) +
                           " of them from hosts of this process after the end");
}

void Simulation::Fail(std::string rule, std::string what, std::string diagnosis) {
  if (!result_.failure)
    result_.failure = Failure{step_, std::move(rule), std::move(what), std::move(diagnosis)};
}

}  // namespace

bool ParseStories(std::string_view text, Stories& out) {
  out.reset();
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    std::string_view name = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const bool off = name.starts_with('-');
    if (off) name.remove_prefix(1);
    if (name == "all") {
      if (off) return false;
      out.set();
      continue;
    }
    if (name == "none") continue;
    const auto it = std::find_if(std::begin(kStoryNames), std::end(kStoryNames),
                                 [&](const StoryName& s) { return s.name == name; });
    if (it == std::end(kStoryNames)) return false;
    out.set(static_cast<std::size_t>(it->story), !off);
  }
  return true;
}

std::string StoriesText(const Stories& stories) {
  std::string text;
  for (const StoryName& s : kStoryNames) {
    if (!stories.test(static_cast<std::size_t>(s.story))) continue;
    if (!text.empty()) text += ",";
    text += s.name;
  }
  return text.empty() ? "none" : text;
}

Result Simulate(std::uint64_t seed, const Options& options) {
  return Simulation(seed, options).Run();
}

std::string ReplayLine(std::uint64_t seed, const Options& options) {
  return "scripts/simulate-hub --seeds " + std::to_string(seed) + " --stories " +
         StoriesText(options.stories) + " --steps " + std::to_string(options.steps);
}

}  // namespace vyr4::hubsim
