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
#include "server/core/hub/hub_asked_hosts.h"
#include "server/core/hub/hub_engine.h"
#include "server/core/hub/hub_limits.h"
#include "server/core/hubends/end_watch.h"
#include "tests/server/core/hub/fake_hub_link.h"

namespace vyr4::hubsim {
namespace {

using hubtest::FakeHubLink;

constexpr std::uint32_t kMaxStepMs = 40;
// How long an answer may wait on the way to a client that reads on.
constexpr std::uint32_t kAnswerWaitMs = 1000 + 2 * kMaxStepMs;
constexpr std::uint8_t kHostBitMask = 0x80;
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

// One connection's bytes as an actor sees them.
struct Wire {
  int number = 0;   // 0: not connected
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

struct Client {
  int id = 0;
  std::uint8_t kind = 0;
  Wire wire;
  bool askedToIdentify = false;
  bool identified = false;
  bool fromFallback = false;  // its number was given while every free one was held
  bool givenHeld = false;     // its number was given while still held for an ended asker
  enum class Reading { kOn, kPulses, kStalled } reading = Reading::kOn;
  std::uint32_t readingChange = 0;  // when pulses or a stall end
  std::uint32_t lastSlow = 0;       // when it last read slowly (0: never)
  int requests = 0;
  std::deque<std::uint64_t> requestEnds;  // where each request not yet taken by the hub ends
  bool requestTaken = false;              // the hub took a request since the last cycle
  std::optional<int> tellBy;  // step by which "host missing" must have come
  std::uint32_t tellSince = 0;  // when that became due
};

struct Host {
  int program = 0;
  std::uint8_t kind = 0;
  bool ownProcess = false;
  bool keepsAnswers = true;  // keeps what it owes across a link loss
  bool toldOfEnds = false;   // of another process, asks the hub for end notices (the scheduler
                             // host): ends what it owes an ended asker and lets go of the number
  Wire wire;
  bool away = false;
  std::uint32_t back = 0;
  int linkLosses = 0;
  std::vector<Owed> owed;
  std::size_t sentSeen = 0;  // of what the hub sent it and it has not read, the part looked at
  bool identified = false;   // it has answered the hub's identify request on this link
  // Where each frame it wrote to an ended asker after it identified ends in its stream, and
  // that number: the hub holds the number from when it reads the frame (a host not told of
  // ends); one written before is dropped unread as from a connection not identified.
  std::deque<std::pair<std::uint64_t, int>> lateAnswers;
  // A host told of ends, as the hub counts it: whether the hub has read its request to be told
  // on this link (it follows the kind's ends), where that request and each let-go it wrote
  // end in its stream, and per number the ends it has still to let go of on this link.
  bool following = false;
  std::uint64_t followEnd = 0;
  std::deque<std::pair<std::uint64_t, int>> letGos;  // (end in the stream, number)
  std::array<int, kHubTableSize> owesEnds{};
  std::unique_ptr<ConnectionEndWatch> watch;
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
        clock_(46000.5, static_cast<std::uint32_t>(seed * 7919u)),
        engine_(hub_, can_, clock_, HubSinks{}),
        port_(engine_) {}

  Result Run();

 private:
  bool Has(Story s) const { return options_.stories.test(static_cast<std::size_t>(s)); }
  std::uint32_t Now() const { return clock_.tick(); }

  void Setup();
  void Act();
  void ConnectClient(bool churn);
  void EndClient(int id);
  void Request(Client& c);
  void LoseLink(Host& h);
  void ReturnHosts();
  void HostsTurn();
  // What each connection wrote reaches the hub in this step with a chance of `percent`.
  void Feed(std::uint32_t percent);
  // One hub cycle, and who it must tell "host missing".
  void Cycle();
  void Deliver();
  // Takes the complete frames `w` has received, in order: `on` gets each (with its bytes)
  // before it counts as consumed; a broken frame fails the run as `who`'s.
  template <class On>
  void TakeFrames(Wire& w, const std::string& who, On&& on);
  void ReadClient(Client& c);
  void ReadHost(Host& h);
  // What a host or a client does with one frame it received.
  void HostReceived(Host& h, const vyr4csdatamsg& m);
  void ClientReceived(Client& c, const vyr4csdatamsg& m);
  void Readers();
  // `c` is to be told "host missing" within the next step.
  void Expect(Client& c) {
    c.tellBy = step_ + 1;
    c.tellSince = Now();
  }
  void CheckTold();
  // "host <kind>/<program>" (two host programs of one kind told apart).
  static std::string HostName(const Host& h) {
    return "host " + std::to_string(h.kind) + "/" + std::to_string(h.program);
  }
  void Fail(FaultKind kind, std::string what);
  void Trace(const std::string& line) const {
    if (options_.trace)
      std::fprintf(stderr, "%d @%u: %s\n", step_, static_cast<unsigned>(Now()), line.c_str());
  }

  bool Linked(int n) const { return n > 0; }
  int Connect(Wire& w);
  void Disconnect(Wire& w);
  void Write(Wire& w, const std::string& frame);
  bool HostPresent(std::uint8_t kind) const {
    return engine_.Table().OfType(kind | kHostBitMask).Any();
  }
  void Ended(Host& h, int connection);
  bool Held(int n) const;
  // What the hub has read of the frames of hosts of another process that change which numbers
  // it holds: requests to be told of ends, let-gos, and frames to ended askers.
  void NoteHoldsRead();
  void NoteAsked();
  void CheckAnswer(const Client& c, std::string_view token);

  Options options_;
  Rng rng_;
  ManualClock clock_;
  FakeHubLink hub_;
  FakeHubLink can_;
  HubEngine engine_;
  EnginePort port_;
  int step_ = 0;
  int pool_ = kHubMaxConnections;  // numbers 1..pool_ are given to connections
  std::set<int> free_;             // of those, the ones no connection holds
  std::size_t maxClients_ = 0;     // clients connected at once at most
  std::map<int, Client> clients_;  // by id
  std::vector<Host> hosts_;
  std::array<int, kHubTableSize> clientAt_{};  // client id per number (0: none)
  std::array<int, kHubTableSize> hostAt_{};    // host program + 1 per number (0: none)
  std::map<int, std::uint32_t> endedAt_;       // client id → tick of its end
  // Per number, as the hub holds numbers back for hosts not told of ends: the last tick a
  // holder that had asked a host of another process ended, or the hub read a frame such a host
  // sent it meant for an ended holder (a host told of ends holds the number until it lets go:
  // Host::owesEnds, keptEnds_).
  std::array<std::optional<std::uint32_t>, kHubTableSize> heldSince_{};
  // As the hub keeps them for the scheduler kind (the one kind told of ends): the hosts that
  // followed its ends and went, and per number the most ends one of them (or none, before any
  // followed) still owes; the next host that follows takes them, and for each gone one a host
  // that follows anew stands (the hub knows them only by their kind).
  int goneFollowers_ = 0;
  std::array<int, kHubTableSize> keptEnds_{};
  // Per client id: which hosts of another process it asked (kAskedUntold, kAskedTold).
  std::vector<std::uint8_t> askedOther_;
  static constexpr std::uint8_t kAskedUntold = 1;
  static constexpr std::uint8_t kAskedTold = 2;
  int nextClient_ = 1;
  Result result_;
};

Result Simulation::Run() {
  Setup();
  for (step_ = 0; step_ < options_.steps && !result_.failure; ++step_) {
    clock_.advanceMs(1 + rng_.Below(kMaxStepMs));
    ReturnHosts();
    // Hosts answer before the step's ends, and the hub reads and hosts read with a lag, so an
    // answer can meet its asker's end on the way.
    HostsTurn();
    Act();
    Feed(70);
    Cycle();
    Deliver();
    CheckTold();
  }
  return std::move(result_);
}

void Simulation::Setup() {
  if (Has(Story::kExhaustion)) pool_ = 12 + static_cast<int>(rng_.Below(20));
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
    // both follow the kind's ends, and each is told every end. Two such programs end their
    // sequences when their link is lost, as the scheduler host does: the hub knows a program
    // back on a new link only by its kind, so it cannot keep an end told while one was away
    // for that one rather than for the other.
    Host& first = hosts_[rng_.Below(static_cast<std::uint32_t>(hosts_.size()))];
    if (first.toldOfEnds) first.keepsAnswers = false;
    Host h;
    h.kind = first.kind;
    h.keepsAnswers = first.keepsAnswers;
    h.toldOfEnds = first.toldOfEnds;
    hosts_.push_back(std::move(h));
  }
  if (Has(Story::kOwnHosts)) {
    const int own = 1 + static_cast<int>(rng_.Below(3));
    for (int i = 0; i < own; ++i) {
      Host h;
      h.kind = kOwnKinds[i].kind;
      h.ownProcess = true;
      h.watch = std::make_unique<ConnectionEndWatch>(&port_);
      hosts_.push_back(std::move(h));
    }
  }
  for (std::size_t i = 0; i < hosts_.size(); ++i) {
    hosts_[i].program = static_cast<int>(i);
    hosts_[i].away = true;  // each links at its first turn
  }
}

// --- connections ---------------------------------------------------------------------------

bool Simulation::Held(int n) const {
  const auto i = static_cast<std::size_t>(n);
  if (keptEnds_[i] > 0) return true;
  for (const Host& h : hosts_)
    if (h.owesEnds[i] > 0) return true;
  const auto& since = heldSince_[i];
  return since && Now() - *since < HubAskedHosts::kQuietMs;
}

void Simulation::NoteHoldsRead() {
  for (Host& h : hosts_) {
    if (h.ownProcess || h.away) continue;
    for (; !h.lateAnswers.empty() && h.lateAnswers.front().first <= h.wire.fed;
         h.lateAnswers.pop_front())
      heldSince_[static_cast<std::size_t>(h.lateAnswers.front().second)] = Now();
    if (h.followEnd != 0 && h.wire.fed >= h.followEnd) {
      h.following = true;
      h.followEnd = 0;
      for (std::size_t n = 0; n < keptEnds_.size(); ++n)
        h.owesEnds[n] = std::max(h.owesEnds[n], keptEnds_[n]);
      if (goneFollowers_ > 0) --goneFollowers_;
      if (goneFollowers_ == 0) keptEnds_.fill(0);
    }
    while (!h.letGos.empty() && h.letGos.front().first <= h.wire.fed) {
      int& owes = h.owesEnds[static_cast<std::size_t>(h.letGos.front().second)];
      owes = std::max(owes - 1, 0);  // told again after a link loss, it lets go again
      h.letGos.pop_front();
    }
  }
}

int Simulation::Connect(Wire& w) {
  if (free_.empty()) return 0;
  const int n = engine_.ChooseNumber(free_);
  free_.erase(n);
  w = Wire{};
  w.number = n;
  ++hub_.connections;
  engine_.HubConnected(n);
  return n;
}

void Simulation::Disconnect(Wire& w) {
  const int n = w.number;
  engine_.HubDisconnected(n, "gone");
  free_.insert(n);
  --hub_.connections;
  hub_.sent.erase(n);
  hub_.limit.erase(n);
  hub_.blocked.erase(n);
  hub_.disconnected.erase(n);
  w = Wire{};
}

void Simulation::Write(Wire& w, const std::string& frame) {
  w.out += frame;
  w.written += frame.size();
}

void Simulation::ConnectClient(bool churn) {
  Client c;
  c.id = nextClient_++;
  askedOther_.resize(static_cast<std::size_t>(nextClient_), 0);
  std::vector<std::uint8_t> kinds;
  for (const Host& h : hosts_) kinds.push_back(h.kind);
  if (Has(Story::kNoHost)) kinds.push_back(kHostlessKind);
  c.kind = churn ? hosts_[0].kind : kinds[rng_.Below(static_cast<std::uint32_t>(kinds.size()))];
  bool allHeld = true;
  for (const int n : free_) allHeld = allHeld && Held(n);
  const int n = Connect(c.wire);
  if (n == 0) return;
  c.fromFallback = allHeld;
  c.givenHeld = Held(n);
  Trace("client " + std::to_string(c.id) + " kind " + std::to_string(c.kind) + " at " +
        std::to_string(n) + (allHeld ? " (all held)" : ""));
  clientAt_[static_cast<std::size_t>(n)] = c.id;
  const int id = c.id;
  Client& placed = clients_.emplace(id, std::move(c)).first->second;
  if (!churn) return;
  // Connect, identify, ask and go, as fast as a peer can.
  Write(placed.wire, identify_answer({placed.kind, false, 0}));
  placed.identified = true;
  Request(placed);
  Feed(100);
  Cycle();
  Deliver();
  if (clients_.count(id) != 0) EndClient(id);
}

void Simulation::EndClient(int id) {
  Client& c = clients_.at(id);
  const auto n = static_cast<std::size_t>(c.wire.number);
  const std::uint8_t asked = askedOther_[static_cast<std::size_t>(id)];
  if ((asked & kAskedUntold) != 0) heldSince_[n] = Now();
  // Every host of the kind that follows its ends is told this end; it is kept for those gone.
  if ((asked & kAskedTold) != 0) {
    bool anyFollows = false;
    for (Host& h : hosts_) {
      if (h.kind != c.kind || !h.following) continue;
      ++h.owesEnds[n];
      anyFollows = true;
    }
    if (goneFollowers_ > 0 || !anyFollows) ++keptEnds_[n];
  }
  clientAt_[n] = 0;
  Trace("client " + std::to_string(id) + " at " + std::to_string(n) + " ends");
  Disconnect(c.wire);
  endedAt_[id] = Now();
  clients_.erase(id);
}

void Simulation::Request(Client& c) {
  const int seq = ++c.requests;
  Write(c.wire, hub_frame({c.kind, false, 0}, MessageTypeOf(c.kind),
                          "req=" + std::to_string(c.id) + "." + std::to_string(seq) + ";"));
  c.requestEnds.push_back(c.wire.written);
  Trace("client " + std::to_string(c.id) + " at " + std::to_string(c.wire.number) + " asks " +
        std::to_string(seq));
}

void Simulation::LoseLink(Host& h) {
  const bool wasPresent = HostPresent(h.kind);
  Trace(HostName(h) + " at " + std::to_string(h.wire.number) + " loses its link");
  hostAt_[static_cast<std::size_t>(h.wire.number)] = 0;
  Disconnect(h.wire);
  if (h.following) {  // what it owed is kept for the next host of its kind that follows
    for (std::size_t i = 0; i < keptEnds_.size(); ++i)
      keptEnds_[i] = std::max(keptEnds_[i], h.owesEnds[i]);
    h.owesEnds.fill(0);
    h.following = false;
    ++goneFollowers_;
  }
  h.followEnd = 0;  // what the hub had not read yet is lost with the link
  h.letGos.clear();
  h.lateAnswers.clear();
  h.identified = false;
  h.sentSeen = 0;
  ++h.linkLosses;
  h.away = true;
  const bool longAway = rng_.Chance(20);
  h.back = Now() + (longAway ? 30000 + rng_.Below(10000) : 200 + rng_.Below(5000));
  if (h.ownProcess) {
    h.watch->Detach([&](int connection, const std::string&) { Ended(h, connection); });
  } else if (!h.keepsAnswers) {
    h.owed.clear();
  }
  // The hub tells the clients it knows of the kind when its last host goes (those whose
  // identification it reads later are told then).
  if (!wasPresent || HostPresent(h.kind)) return;
  for (auto& [id, c] : clients_)
    if (engine_.Table().Type(c.wire.number) == c.kind && c.kind == h.kind) Expect(c);
}

void Simulation::ReturnHosts() {
  for (Host& h : hosts_) {
    if (!h.away || Now() - h.back > 0x80000000u) continue;  // not yet back
    const int n = Connect(h.wire);
    if (n == 0) continue;
    h.away = false;
    hostAt_[static_cast<std::size_t>(n)] = h.program + 1;
    Trace(HostName(h) + " links at " + std::to_string(n));
  }
}

void Simulation::Ended(Host& h, int connection) {
  std::erase_if(h.owed, [&](const Owed& o) { return o.conid == connection; });
}

// --- one step's actions --------------------------------------------------------------------

void Simulation::Act() {
  std::vector<int> ids;
  for (const auto& [id, c] : clients_) ids.push_back(id);
  const auto any = [&]() -> Client* {
    if (ids.empty()) return nullptr;
    return &clients_.at(ids[rng_.Below(static_cast<std::uint32_t>(ids.size()))]);
  };
  const std::uint32_t roll = rng_.Below(100);
  if (roll < 12) {
    if (clients_.size() < maxClients_) ConnectClient(false);
  } else if (roll < 24) {
    for (auto& [id, c] : clients_) {
      if (!c.askedToIdentify || c.identified) continue;
      Write(c.wire, identify_answer({c.kind, false, 0}));
      c.identified = true;
      break;
    }
  } else if (roll < 50) {
    if (Client* c = any(); c && c->identified) Request(*c);
  } else if (roll < 58) {
    if (Client* c = any()) EndClient(c->id);
  } else if (roll < 62) {
    if (Has(Story::kLinkLoss)) {
      Host& h = hosts_[rng_.Below(static_cast<std::uint32_t>(hosts_.size()))];
      if (!h.away) LoseLink(h);
    }
  } else if (roll < 66) {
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
  } else if (roll < 80) {
    if (Has(Story::kExhaustion) && clients_.size() < maxClients_) ConnectClient(true);
  }
}

void Simulation::HostsTurn() {
  for (Host& h : hosts_) {
    if (h.away || !HostPresent(h.kind) || hostAt_[static_cast<std::size_t>(h.wire.number)] == 0)
      continue;
    if (h.ownProcess)
      (void)h.watch->Reach(h.wire.consumed, h.wire.written,
                           [&](int connection, const std::string&) { Ended(h, connection); });
    int budget = 8;  // messages a turn
    for (Owed& o : h.owed) {
      if (budget == 0) break;
      if (Now() - o.due > 0x80000000u) continue;  // not yet due
      Write(h.wire,
            hub_frame(
                {h.kind, true, static_cast<std::uint16_t>(o.conid)}, MessageTypeOf(h.kind),
                "ans=" + o.token + "." + std::to_string(Now()) + ";" + std::string(o.pad, 'x')));
      Trace(HostName(h) + " answers " + o.token + " to " + std::to_string(o.conid));
      if (!h.ownProcess && !h.toldOfEnds && h.identified && endedAt_.count(o.client) != 0)
        h.lateAnswers.emplace_back(h.wire.written, o.conid);
      --budget;
      --o.left;
      o.due = Now() + o.gap;
    }
    std::erase_if(h.owed, [](const Owed& o) { return o.left <= 0; });
  }
}

void Simulation::Feed(std::uint32_t percent) {
  const auto feed = [&](Wire& w) {
    if (w.number == 0 || w.out.empty() || !rng_.Chance(percent)) return;
    const std::size_t take = std::min(w.out.size(), engine_.HubReadLimit(w.number));
    if (take == 0) return;
    engine_.HubDataIn(w.number, {reinterpret_cast<const std::uint8_t*>(w.out.data()), take});
    w.out.erase(0, take);
    w.fed += take;
  };
  for (Host& h : hosts_) feed(h.wire);
  for (auto& [id, c] : clients_) {
    feed(c.wire);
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
    typeBefore[id] = engine_.Table().Type(c.wire.number);
    if (HostPresent(c.kind)) presentBefore.insert(c.kind);
  }
  engine_.RunCycle();
  NoteHoldsRead();
  for (auto& [id, c] : clients_) {
    const bool identifiedNow = typeBefore[id] != c.kind &&
                               engine_.Table().Type(c.wire.number) == c.kind;
    if ((c.requestTaken || identifiedNow) && presentBefore.count(c.kind) == 0 &&
        !HostPresent(c.kind) && !c.tellBy)
      Expect(c);
    c.requestTaken = false;
  }
  NoteAsked();
}

// A request the hub routed to a host program of another process holds the number at the end.
// The hub routes in the order of its walk over the senders, so a host that links or goes in a
// cycle may come before a request or after it: what the host was sent tells.
void Simulation::NoteAsked() {
  for (Host& h : hosts_) {
    if (h.ownProcess || h.away) continue;
    const std::string& sent = hub_.sent[h.wire.number];
    for (std::size_t at = sent.find("req=", h.sentSeen); at != std::string::npos;
         at = sent.find("req=", at + 4)) {
      const auto id = static_cast<std::size_t>(std::atoi(sent.c_str() + at + 4));
      if (id < askedOther_.size()) askedOther_[id] |= h.toldOfEnds ? kAskedTold : kAskedUntold;
    }
    h.sentSeen = sent.size();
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
    if (!h.away && rng_.Chance(70)) ReadHost(h);
  std::vector<int> ids;
  for (const auto& [id, c] : clients_) ids.push_back(id);
  for (const int id : ids)
    if (clients_.count(id) != 0) ReadClient(clients_.at(id));
}

// Slow readers make room in pulses, stalled ones none until their stall ends.
void Simulation::Readers() {
  for (auto& [id, c] : clients_) {
    if (c.reading == Client::Reading::kOn) continue;
    const int n = c.wire.number;
    c.lastSlow = Now();
    std::size_t room = 0;
    if (Now() - c.readingChange < 0x80000000u) {
      c.reading = Client::Reading::kOn;
      hub_.limit.erase(n);
      room = 1;
    } else if (c.reading == Client::Reading::kPulses && rng_.Chance(30)) {
      room = rng_.Below(4096);
      hub_.limit[n] += room;
    }
    if (room > 0 && hub_.blocked.erase(n) != 0) engine_.HubReadyToSend(n);
  }
}

template <class On>
void Simulation::TakeFrames(Wire& w, const std::string& who, On&& on) {
  w.in += hub_.Take(w.number);
  for (;;) {
    vyr4csdatamsg m;
    std::size_t size = 0;
    const HubFrameCheck check = take_hub_frame(w.in, kHubMaxConId, m, size);
    if (check == HubFrameCheck::kIncomplete) break;
    if (check != HubFrameCheck::kComplete) {
      Fail(FaultKind::kOther, who + " received a broken frame");
      return;
    }
    on(m, std::string_view(w.in).substr(0, size));
    w.in.erase(0, size);
    w.consumed += size;
    if (result_.failure) return;
  }
}

void Simulation::ReadHost(Host& h) {
  h.sentSeen = 0;
  TakeFrames(h.wire, "host of kind " + std::to_string(h.kind),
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
    if (h.toldOfEnds) {
      Write(w, hub_frame({h.kind, true, 0}, hubmsg::kEndNotice, ""));
      h.followEnd = w.written;
    }
  } else if (m.msgtype == hubmsg::kEndNotice && h.toldOfEnds && m.conid != 0) {
    // The asker at m.conid has ended: what is still owed to it is dropped, the number let go.
    Trace(HostName(h) + " lets go of " + std::to_string(m.conid));
    Ended(h, m.conid);
    Write(w, hub_frame({h.kind, true, m.conid}, hubmsg::kEndNotice, ""));
    h.letGos.emplace_back(w.written, m.conid);
  } else if (m.msgtype == MessageTypeOf(h.kind) && m.cltyp == h.kind &&
             m.data.starts_with("req=")) {
    Owed o;
    o.conid = m.conid;
    o.client = std::atoi(m.data.c_str() + 4);
    o.token = m.data.substr(4, m.data.size() - 5) + "." + std::to_string(h.program) + "." +
              std::to_string(h.linkLosses);
    const bool late = Has(Story::kLateAnswers) && rng_.Chance(30);
    o.left = 1 + static_cast<int>(rng_.Below(late ? 300 : 4));
    o.gap = 10 + rng_.Below(40);
    if (Has(Story::kSlowReaders) && rng_.Chance(30)) o.pad = 1000 + rng_.Below(7000);
    o.due = Now() + (late ? rng_.Below(20000) : rng_.Below(200));
    // Only a host told of ends can answer after the number's quiet time without reaching
    // the number's next holder: the product's own host programs are never told, so this
    // gap stays theirs by design.
    if (h.toldOfEnds && Has(Story::kVeryLate) && rng_.Chance(10))
      o.due = Now() + HubAskedHosts::kQuietMs + rng_.Below(20000);
    h.owed.push_back(std::move(o));
  }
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
  if (m.msgtype == hubmsg::kIdentify) {
    c.askedToIdentify = true;
    if (c.identified) Write(w, identify_answer({c.kind, false, 0}));  // the component answers
  } else if (m.msgtype == hubmsg::kHostMissing) {
    c.tellBy.reset();
  } else if (m.data.starts_with("ans=")) {
    if (m.conid != w.number)
      Fail(FaultKind::kOther, "client " + std::to_string(c.id) + " at number " +
                                  std::to_string(w.number) + " received a frame for number " +
                                  std::to_string(m.conid));
    CheckAnswer(c, std::string_view(m.data).substr(4, m.data.find(';') - 4));
  }
}

// token: "<client>.<request>.<host program>.<its link losses then>.<tick sent>"
void Simulation::CheckAnswer(const Client& c, std::string_view token) {
  std::array<std::uint64_t, 5> f{};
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
  const auto sent = static_cast<std::uint32_t>(f[4]);
  const std::string who = "client " + std::to_string(c.id) + " (kind " + std::to_string(c.kind) +
                          ") at number " + std::to_string(c.wire.number);
  if (meant != c.id) {
    std::string what = who + " received \"ans=" + std::string(token) + "\" meant for client " +
                       std::to_string(meant) + ", from the host of kind " +
                       std::to_string(host.kind);
    FaultKind kind = FaultKind::kOther;
    if (host.ownProcess) {
      what += " (of this process)";
    } else if (!host.toldOfEnds && (c.fromFallback || !c.givenHeld)) {
      // A host program that is not told of ends holds an ended asker's number only while it
      // goes on sending to it (the quiet time): given after that, or while every free number
      // was held, the number can meet the host's late answer.
      kind = FaultKind::kUntoldHostByDesign;
      what += c.fromFallback ? ", the number given while every free one was held"
                             : ", the number given after the host's quiet time";
    } else if (host.toldOfEnds) {
      kind = FaultKind::kHostsToldOfEnds;
      what += ", which is told of ends";
    } else if (host.linkLosses > static_cast<int>(f[3])) {
      kind = FaultKind::kAskersKeptByKind;
      what += ", which lost its link after the request and came back";
    }
    Fail(kind, what);
    return;
  }
  if (c.reading == Client::Reading::kOn && (c.lastSlow == 0 || c.lastSlow - sent > 0x80000000u) &&
      Now() - sent > kAnswerWaitMs) {
    Fail(FaultKind::kSlowReader, who + " got its answer " + std::to_string(Now() - sent) +
                                     " ms after the host of kind " + std::to_string(host.kind) +
                                     " sent it");
  }
}

void Simulation::CheckTold() {
  for (auto& [id, c] : clients_) {
    if (!c.tellBy || step_ < *c.tellBy) continue;
    // A reader that holds back its own frames is told when it reads again.
    if (c.reading != Client::Reading::kOn || engine_.TransmitBacklog(c.wire.number) > 0) continue;
    // A reader that let its queue fill loses its own frames (the slow-reader rule), this too.
    if (c.lastSlow != 0 && c.lastSlow - c.tellSince < 0x80000000u) {
      c.tellBy.reset();
      continue;
    }
    c.tellBy.reset();
    Fail(FaultKind::kHostMissing,
         "client " + std::to_string(id) + " (kind " + std::to_string(c.kind) + ") at number " +
             std::to_string(c.wire.number) + " was not told that its host is missing");
    if (result_.failure) return;
  }
}

void Simulation::Fail(FaultKind kind, std::string what) {
  const auto bit = static_cast<std::size_t>(kind);
  if (options_.goOnPast.test(bit)) {
    result_.passed.set(bit);
    return;
  }
  if (!result_.failure) result_.failure = Failure{step_, kind, std::move(what)};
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

std::string_view FaultKindText(FaultKind kind) {
  switch (kind) {
    case FaultKind::kOther:
      return "other";
    case FaultKind::kHostsToldOfEnds:
      return "ends-not-told";
    case FaultKind::kAskersKeptByKind:
      return "askers-lost-with-link";
    case FaultKind::kHostMissing:
      return "host-missing-not-told";
    case FaultKind::kSlowReader:
      return "held-by-slow-reader";
    case FaultKind::kUntoldHostByDesign:
      return "untold-host-after-hold";
  }
  return "";
}

bool ParseFaultKind(std::string_view name, FaultKind& out) {
  for (int k = 0; k < kFaultKinds; ++k) {
    if (FaultKindText(static_cast<FaultKind>(k)) != name) continue;
    out = static_cast<FaultKind>(k);
    return true;
  }
  return false;
}

bool ParseFaultKinds(std::string_view text, std::bitset<kFaultKinds>& out) {
  out.reset();
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    FaultKind kind{};
    if (!ParseFaultKind(text.substr(0, comma), kind)) return false;
    out.set(static_cast<std::size_t>(kind));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return true;
}

Result Simulate(std::uint64_t seed, const Options& options) {
  return Simulation(seed, options).Run();
}

std::string ReplayLine(std::uint64_t seed, const Options& options) {
  std::string line = "scripts/simulate-hub --seeds " + std::to_string(seed) + " --stories " +
                     StoriesText(options.stories) + " --steps " + std::to_string(options.steps);
  std::string past;
  for (int k = 0; k < kFaultKinds; ++k) {
    if (!options.goOnPast.test(static_cast<std::size_t>(k))) continue;
    past += (past.empty() ? "" : ",") + std::string(FaultKindText(static_cast<FaultKind>(k)));
  }
  if (!past.empty()) line += " --go-on-past " + past;
  return line;
}

}  // namespace vyr4::hubsim
