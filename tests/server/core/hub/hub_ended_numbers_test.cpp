// The numbers of ended connections and the hosts of other processes: a number is not handed
// to a new connection while a host that the ended connection asked may still answer it, and
// what such a host sends for the ended connection is dropped and counted in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/hub/hub_asked_hosts.h"
#include "server/core/hub/hub_engine.h"
#include "tests/server/core/hub/fake_hub_link.h"
#include "tests/server/core/hub/hub_test_util.h"

namespace vyr4 {
namespace {

using namespace hubtest;

constexpr std::uint32_t kQuiet = HubAskedHosts::kQuietMs;
constexpr std::uint32_t kAway = HubAskedHosts::kAwayMs;

// Numbers 3 and 5 asked the host of kind 29 (type 157, linked as connection 1 and never told
// of ends) and ended at tick 0; number 4 asked nothing.
TEST(HubAskedHosts, AnEndedAskersNumberIsHeldUntilItsHostsHaveBeenQuiet) {
  constexpr std::uint8_t kHost = 157;
  HubConnTable table;
  table.SetType(1, kHost);
  HubAskedHosts asked(table);
  asked.Asked(kHost, 1, 3, 0);
  asked.Asked(kHost, 1, 5, 0);
  asked.Asked(29, 1, 6, 0);  // not a host type: nothing asked
  asked.Ended(3, 0, "10.0.0.3");
  asked.Ended(5, 0, "10.0.0.5");
  asked.Ended(4, 0, "10.0.0.4");
  asked.Ended(6, 0, "10.0.0.6");
  struct Case {
    const char* name;
    std::uint32_t now;
    std::set<int> free;
    int chosen;
  };
  const Case before[] = {
      {"held at the end", 0, {3, 4, 5}, 4},
      {"still held", kQuiet - 1, {3, 5, 6}, 6},
      {"all held: the lowest of the quietest", kQuiet - 1, {3, 5}, 3},
  };
  for (const Case& c : before) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(asked.Choose(c.free, c.now), c.chosen);
  }
  // The host goes on answering number 3: it stays held, 5 is let go.
  asked.StillAnswered(kHost, 1, 3, kQuiet - 1);
  EXPECT_TRUE(asked.Stale(kHost, 1, 3));
  EXPECT_FALSE(asked.Stale(kHost + 1, 1, 3)) << "another kind was not asked";
  EXPECT_FALSE(asked.Held(5, kQuiet));
  EXPECT_EQ(asked.Choose({3, 5}, kQuiet), 5);
  EXPECT_EQ(asked.Choose({3}, 2 * kQuiet - 2), 3) << "the only free number, though held";
  EXPECT_TRUE(asked.Held(3, 2 * kQuiet - 2));
  EXPECT_FALSE(asked.Held(3, 2 * kQuiet - 1));
  // Clock wrap (the hub counts every cycle): the quiet time is counted across it.
  asked.LetGoQuiet(0x80000000u);
  asked.LetGoQuiet(0xFFFFFFF0u);
  asked.Asked(kHost, 1, 7, 0xFFFFFFF0u);
  asked.Ended(7, 0xFFFFFFF0u, "10.0.0.7");
  EXPECT_TRUE(asked.Held(7, 0x10u));
  // A host's own end lets nothing go: its program may still hold answers, and what it sends
  // when it is back is still stale.
  asked.Ended(10, 0x20u, "127.0.0.1");
  EXPECT_TRUE(asked.Held(7, 0x20u));
  EXPECT_TRUE(asked.Stale(kHost, 1, 7));
  // A new holder of the number asks the kind: its answers are routed again.
  asked.Asked(kHost, 1, 7, 0x20u);
  EXPECT_FALSE(asked.Stale(kHost, 1, 7));
  // A hold let go stays let go when the tick comes round to it again.
  asked.LetGoQuiet(0x20u + kQuiet);
  EXPECT_FALSE(asked.Held(7, 0xFFFFFFF0u + 1));
}

// Number 3 asked a host not told of ends (kind 40, type 168) and ended at tick 0; its next
// holder asked the scheduler host (told of ends, 157) and ended too. Once that host has let go,
// the first hold ends kQuiet after its own start, not after the second end.
TEST(HubAskedHosts, AQuietHoldRunsFromItsOwnStart) {
  HubConnTable table;
  table.SetType(1, 157);
  table.SetType(2, 168);
  HubAskedHosts asked(table);
  asked.Follow(157, 1);
  asked.Asked(168, 2, 3, 0);
  asked.Ended(3, 0, "10.0.0.3");
  asked.Asked(157, 1, 3, kQuiet - 10);
  asked.Ended(3, kQuiet - 10, "10.0.0.3");
  EXPECT_TRUE(asked.Held(3, kQuiet));
  asked.Notices().TellPending([](int host, int n) { return host == 1 && n == 3; });
  ASSERT_TRUE(asked.Notices().LetGo(29, 1, 3));
  EXPECT_TRUE(asked.Held(3, kQuiet - 1));
  EXPECT_FALSE(asked.Held(3, kQuiet));
}

class HubEndedNumbers : public testing::Test {
 protected:
  HubEndedNumbers()
      : clock_(46000.5, 1000),
        engine_(hub_, can_, clock_,
                HubSinks{{}, {}, [this](const std::string& l) { log_.push_back(l); }}) {}
  void Feed(int n, const std::string& bytes) {
    engine_.HubDataIn(n, Bytes(bytes));
    engine_.RunCycle();
  }
  void Connect(int n, std::uint8_t type) {
    engine_.HubConnected(n);
    engine_.RunCycle();
    Feed(n, Wire(0, 1, type));
    hub_.Take(n);
  }
  // Connection n ends, and the cycle that follows sends what its end set in motion.
  void End(int n) {
    engine_.HubDisconnected(n, "gone");
    engine_.RunCycle();
  }
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : log_)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  // The sum of the counts in the drop lines.
  std::uint64_t DropsSaid() const {
    std::uint64_t said = 0;
    for (const auto& l : Lines(std::string(kDropLine)))
      said += std::stoull(l.substr(kDropLine.size()));
    return said;
  }
  // Host `host` of kind `kind`, asked by client `asker`, which has ended.
  void HostWithEndedAsker(int host, int asker, std::uint8_t kind) {
    Connect(host, kind | 0x80);
    Connect(asker, kind);
    Feed(asker, Wire(0, 3, kind, "ask"));
    hub_.Take(host);
    engine_.HubDisconnected(asker, "gone");
  }
  void SendLate(int host, int asker, std::uint8_t kind) {
    Feed(host, Wire(static_cast<std::uint16_t>(asker), 3, kind | 0x80, "late"));
  }
  // A connection request from `address` as the listener makes it: 0 when the hub refuses it,
  // else the number the hub chose among the free ones, identified as `type`.
  int Admit(const std::string& address, std::uint8_t type) {
    hub_.connections = engine_.Table().OccupiedCount();
    if (!engine_.HubConnectionRequest(address, 50000)) return 0;
    std::set<int> free;
    for (int n = 1; n <= kHubMaxConnections; ++n)
      if (engine_.GetConnectionType(n) == 0) free.insert(n);
    const int n = engine_.ChooseNumber(free);
    if (n == 0) return 0;
    hub_.hosts[n] = address;
    Connect(n, type);
    return n;
  }
  // A client of kind `kind` from `address` links, asks its host and closes; its number.
  int AskAndClose(const std::string& address, std::uint8_t kind) {
    const int n = Admit(address, kind);
    if (n == 0) return 0;
    Feed(n, Wire(0, 3, kind, "ask"));
    End(n);
    return n;
  }
  std::size_t LinesWith(const std::string& part) const {
    return static_cast<std::size_t>(std::count_if(log_.begin(), log_.end(), [&](const auto& l) {
      return l.find(part) != std::string::npos;
    }));
  }

  static constexpr std::string_view kDropLine = "Frames to ended connections dropped: ";

  FakeHubLink hub_;
  FakeHubLink can_;
  ManualClock clock_;
  std::vector<std::string> log_;
  HubEngine engine_;
};

// Host 6 (the scheduler host, 157) is another process. Client 7 asks it and goes; what the
// host still sends to number 7 is dropped and keeps the number from new connections, and a
// line says how many it dropped.
TEST_F(HubEndedNumbers, AHostsAnswersToAnEndedAskerAreDroppedCountedAndHoldItsNumber) {
  Connect(6, 157);
  Connect(7, 29);
  Feed(7, Wire(0, 3, 29, "ScheduleReq=1;"));
  hub_.Take(6);
  engine_.HubDisconnected(7, "gone");
  EXPECT_EQ(engine_.ChooseNumber({7, 8}), 8);
  Feed(6, Wire(7, 3, 157, "a") + Wire(7, 3, 157, "b") + Wire(7, 3, 157, "c"));
  EXPECT_EQ(hub_.Take(6),
            Wire(7, 3, 157, "sendok") + Wire(7, 3, 157, "sendok") + Wire(7, 3, 157, "sendok"));
  EXPECT_EQ(
      Lines("Frames to ended connections dropped"),
      std::vector<std::string>{"Frames to ended connections dropped: 3   ConID: 6/Cltyp: 157"});

  // Quiet almost the whole time, then one more answer: held for the whole time again.
  clock_.advanceMs(kQuiet - 1);
  EXPECT_EQ(engine_.ChooseNumber({7, 8}), 8);
  Feed(6, Wire(7, 3, 157, "d"));
  clock_.advanceMs(kQuiet - 1);
  EXPECT_EQ(engine_.ChooseNumber({7, 8}), 8);
  clock_.advanceMs(1);
  EXPECT_EQ(engine_.ChooseNumber({7, 8}), 7);
  EXPECT_EQ(Lines("Frames to ended connections dropped").size(), 2u);
}

// Hosts on this machine drop answers to their ended askers, all within the budget of the one
// address they share: at most one line a second per host and one for what the budget left
// out, whose counts go into a later line; the counts add up to every frame dropped, also
// when the hosts end right after dropping (their last counts said at their end).
TEST_F(HubEndedNumbers, DropLinesStayWithinTheBudgetAndLoseNoCount) {
  struct Case {
    const char* name;
    int hosts;
    int drops;     // frames each host drops
    int stepMs;    // between two drops
    bool thenEnd;  // each host ends after its drops
  };
  const Case cases[] = {
      {"five hosts dropping for a minute", 5, 1200, 10, false},
      {"25 hosts dropping 10 each and ending within a second", 25, 10, 1, true},
  };
  int first = 100;  // each case on numbers of its own
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    const auto kind = [](int i) { return static_cast<std::uint8_t>(40 + i); };
    const int askers = first + c.hosts;
    for (int i = 0; i < c.hosts; ++i) HostWithEndedAsker(first + i, askers + i, kind(i));
    for (int d = 0; d < c.drops; ++d) {
      for (int i = 0; i < c.hosts; ++i) {
        SendLate(first + i, askers + i, kind(i));
        clock_.advanceMs(static_cast<std::uint32_t>(c.stepMs));
      }
    }
    if (c.thenEnd)
      for (int i = 0; i < c.hosts; ++i) engine_.HubDisconnected(first + i, "gone");
    clock_.advanceMs(1000);  // the line of what was left out is due
    engine_.RunCycle();
    EXPECT_EQ(DropsSaid(), static_cast<std::uint64_t>(c.hosts * c.drops));
    const auto lines = Lines(std::string(kDropLine));
    const auto seconds = static_cast<std::uint32_t>(c.hosts * c.drops * c.stepMs / 1000);
    EXPECT_LE(lines.size(),
              HubLineLimiter::kLineBurst + (HubLineLimiter::kLinesPerSecond + 1) * (seconds + 1))
        << "a burst, then 3 a second and one for those left out";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("lines left out)") != std::string::npos;
    })) << "the budget left lines out";
    if (!c.thenEnd)
      for (int i = 0; i < c.hosts; ++i) engine_.HubDisconnected(first + i, "gone");
    clock_.advanceMs(60000);  // the next case starts with a full budget
    engine_.RunCycle();
    first = askers + c.hosts;
  }
}

// A host of another process (the scan host, 156) loses its hub link and comes back under
// another number. What its program still sends for an asker that ended is dropped and holds the
// number, and never reaches a new holder that did not ask it; the hold ends kAwayMs after the
// last of it (the host asked went: the one back may be another program of its kind).
TEST_F(HubEndedNumbers, AHostThatLosesItsLinkAndReturnsNeverReachesTheNextHolder) {
  struct Case {
    const char* name;
    bool awayBeforeTheEnd;   // the host's link goes before the asker ends
    std::uint32_t awayMs;    // how long until it is back
    std::uint32_t periodMs;  // it then sends a late answer this often, for a minute
  };
  const Case cases[] = {
      {"away when its asker ends, back after 3 s", true, 3000, 5000},
      {"away 35 s after its asker ended", false, 35000, 5000},
      {"away 35 s, the asker ending meanwhile", true, 35000, 5000},
      {"back after 3 s, sending every 5 s", false, 3000, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect(6, 156);
    Connect(7, 28);
    Feed(7, Wire(0, 3, 28, "ask"));
    hub_.Take(6);
    if (c.awayBeforeTheEnd) engine_.HubDisconnected(6, "link lost");
    engine_.HubDisconnected(7, "gone");
    if (!c.awayBeforeTheEnd) engine_.HubDisconnected(6, "link lost");
    clock_.advanceMs(c.awayMs);
    engine_.RunCycle();
    Connect(9, 156);
    // The one that holds number 7 now never asked the scan host anything.
    Connect(7, 28);
    for (std::uint32_t t = 0; t < 60000; t += c.periodMs) {
      Feed(9, Wire(7, 3, 156, "late"));
      EXPECT_EQ(hub_.Take(7), "") << "at " << t << " ms";
      EXPECT_EQ(hub_.Take(9), Wire(7, 3, 156, "sendok"));
      clock_.advanceMs(c.periodMs);
      engine_.RunCycle();
    }
    engine_.HubDisconnected(7, "gone");
    EXPECT_EQ(engine_.ChooseNumber({7, 8}), 8) << "still answered: held";
    clock_.advanceMs(kAway - c.periodMs);
    engine_.RunCycle();
    EXPECT_EQ(engine_.ChooseNumber({7, 8}), 7);
    engine_.HubDisconnected(9, "end");
  }
}

// The last host of a kind goes in the middle of an editor's load: every client of that kind is
// told with "host missing" (its own number and type), and so is a request sent to the kind
// while it has no host. Requests to another kind's host (a login, a device-state request) are
// not the client's kind and stay unanswered.
TEST_F(HubEndedNumbers, ClientsAreToldWhenTheirKindHasNoHost) {
  Connect(5, 157);
  Connect(6, 157);
  Connect(7, 29);
  Connect(8, 29);
  Connect(9, 28);
  Connect(10, 156);
  hub_.Take(9);  // asked to identify again now that its host is there
  Feed(7, Wire(0, 3, 29, "ScheduleReq=1;"));
  EXPECT_EQ(hub_.Take(5), Wire(7, 3, 29, "ScheduleReq=1;"));
  Feed(5, Wire(7, 3, 157, "ClearRepHoliday=1;"));
  EXPECT_EQ(hub_.Take(7), Wire(7, 3, 157, "ClearRepHoliday=1;"));
  End(6);
  EXPECT_EQ(hub_.Take(7), "") << "another host of the kind is still there";
  End(5);
  EXPECT_EQ(hub_.Take(7), Wire(7, 2, 29));
  EXPECT_EQ(hub_.Take(8), Wire(8, 2, 29));
  EXPECT_EQ(hub_.Take(9), "");
  EXPECT_EQ(hub_.Take(10), "");

  struct Request {
    const char* name;
    std::string frame;
    std::string answer;
  };
  const Request requests[] = {
      {"a text to the kind's host", Wire(0, 3, 29, "ScheduleReq=1;"), Wire(7, 2, 29)},
      {"a status record to the kind's host", Wire(0, 7, 29, "x"), Wire(7, 2, 29)},
      {"a login: the users' host is another kind", Wire(0, 10, 29, "login=a;"), ""},
      {"a device-state request: another kind", Wire(0, 12, 29, "r"), ""},
  };
  for (const Request& r : requests) {
    SCOPED_TRACE(r.name);
    Feed(7, r.frame);
    EXPECT_EQ(hub_.Take(7), r.answer);
  }
  // A host's frame to a kind without clients is nobody's request.
  End(9);
  Feed(10, Wire(0, 3, 156, "all"));
  EXPECT_EQ(hub_.Take(10), Wire(0, 3, 156, "sendok"));
  // The host is back: requests reach it again.
  Connect(11, 157);
  EXPECT_EQ(hub_.Take(7), Wire(7, 1, 254)) << "the lowest client is asked to identify";
  Feed(7, Wire(0, 3, 29, "ScheduleReq=1;"));
  EXPECT_EQ(hub_.Take(11), Wire(7, 3, 29, "ScheduleReq=1;"));
  EXPECT_EQ(hub_.Take(7), "");
}

// The scheduler host (157) asks to be told of ends. Each end of a number that asked it is told
// to it (type 4 with the number); until it says it let go of the number (type 4 back), what it
// sends there is dropped and the number is held, and from then on the number is free at once.
// A host that never asked sees no new byte, and nobody but a host may send the notice.
TEST_F(HubEndedNumbers, AHostToldOfEndsFreesTheirNumbersAsSoonAsItLetsGo) {
  Connect(6, 157);
  Connect(8, 156);
  Feed(6, Wire(0, 4, 157));
  EXPECT_EQ(hub_.Take(6), "") << "nothing owed yet";
  Connect(7, 29);
  Connect(9, 28);
  Feed(7, Wire(0, 3, 29, "ScheduleReq=1;"));
  Feed(9, Wire(0, 3, 28, "ask"));
  hub_.Take(6);
  hub_.Take(8);
  End(7);
  End(9);
  EXPECT_EQ(hub_.Take(6), Wire(7, 4, 157));
  EXPECT_EQ(hub_.Take(8), "") << "the scan host did not ask to be told";
  EXPECT_EQ(engine_.ChooseNumber({7, 10}), 10);
  Connect(7, 29);  // given when every number is held: its holder did not ask yet
  Feed(6, Wire(7, 3, 157, "SetSchedule=0001"));
  EXPECT_EQ(hub_.Take(7), "");
  EXPECT_EQ(hub_.Take(6), Wire(7, 3, 157, "sendok"));
  Feed(7, Wire(0, 3, 29, "ScheduleReq=1;"));  // the new holder asks before the host let go
  EXPECT_EQ(hub_.Take(6), Wire(7, 3, 29, "ScheduleReq=1;"));
  Feed(6, Wire(7, 4, 157) + Wire(7, 3, 157, "ClearRepHoliday=1;"));
  EXPECT_EQ(hub_.Take(7), Wire(7, 3, 157, "ClearRepHoliday=1;"));
  EXPECT_EQ(hub_.Take(6), Wire(7, 3, 157, "sendok"));
  End(7);
  EXPECT_EQ(hub_.Take(6), Wire(7, 4, 157));
  EXPECT_EQ(engine_.ChooseNumber({7, 10}), 10);
  Feed(6, Wire(7, 4, 157));
  EXPECT_EQ(engine_.ChooseNumber({7, 10}), 7) << "free as soon as the host let go";
  EXPECT_EQ(hub_.Take(6), "");

  // The host's link goes before it let go; its next link is told again. That link may be
  // another program of the kind: its let-go does not free the number before kAwayMs of linked
  // time.
  Connect(7, 29);
  Feed(7, Wire(0, 3, 29, "ScheduleReq=1;"));
  End(7);
  End(6);
  clock_.advanceMs(kQuiet * 2);
  engine_.RunCycle();
  EXPECT_EQ(engine_.ChooseNumber({7, 10}), 10) << "held until the host has let go";
  Connect(11, 157);
  EXPECT_EQ(hub_.Take(11), "");
  Feed(11, Wire(0, 4, 157));
  EXPECT_EQ(hub_.Take(11), Wire(7, 4, 157));
  Feed(11, Wire(7, 4, 157) + Wire(7, 4, 157));  // a second let-go owes nothing
  clock_.advanceMs(kAway - 1);
  engine_.RunCycle();
  EXPECT_EQ(engine_.ChooseNumber({7, 10}), 10);
  clock_.advanceMs(1);
  engine_.RunCycle();
  EXPECT_EQ(engine_.ChooseNumber({7, 10}), 7);

  // Refused: from a client, from a host for another kind, from an unidentified connection.
  engine_.HubConnected(12);
  engine_.RunCycle();
  hub_.Take(12);
  Connect(13, 29);
  for (const auto& [n, frame] : std::vector<std::pair<int, std::string>>{
           {13, Wire(0, 4, 29)}, {8, Wire(0, 4, 157)}, {12, Wire(0, 4, 157)}}) {
    Feed(n, frame);
    EXPECT_EQ(hub_.Take(n), "");
    EXPECT_EQ(hub_.Take(11), "");
  }
  EXPECT_EQ(engine_.Statistics().Peek(HubStatistics::kTrustDrops), 3);
}

// Two host programs of one kind both follow its ends (6 and 8, type 157): each end of an asker
// is told to both, so that each ends what it sends there, and the number stays held, and what
// a host sends there is dropped, until that host has let go. Once one of them has gone (a
// second scheduler host for another data folder), an end is told to the one that stays, and
// the number is free as soon as it has let go.
TEST_F(HubEndedNumbers, EveryHostThatFollowsAKindsEndsIsToldEachEnd) {
  Connect(6, 157);
  Connect(8, 157);
  Feed(6, Wire(0, 4, 157));
  Feed(8, Wire(0, 4, 157));
  Connect(7, 29);
  Feed(7, Wire(0, 3, 29, "ScheduleReq=1;"));
  hub_.Take(6);
  End(7);
  EXPECT_EQ(hub_.Take(6), Wire(7, 4, 157));
  EXPECT_EQ(hub_.Take(8), Wire(7, 4, 157));
  Feed(6, Wire(7, 4, 157));
  EXPECT_EQ(engine_.ChooseNumber({7, 10}), 10) << "held until both have let go";
  Connect(7, 29);  // given when every number is held
  Feed(8, Wire(7, 3, 157, "SetSchedule=0001"));
  EXPECT_EQ(hub_.Take(7), "") << "host 8 has not let go yet";
  Feed(6, Wire(7, 3, 157, "ClearRepHoliday=1;"));
  EXPECT_EQ(hub_.Take(7), Wire(7, 3, 157, "ClearRepHoliday=1;")) << "host 6 has let go";
  Feed(8, Wire(7, 4, 157));
  End(7);
  hub_.Take(6);
  hub_.Take(8);
  EXPECT_EQ(engine_.ChooseNumber({7, 10}), 7) << "free once both have let go";

  // Host 8's link goes; client 7, which asked host 6, ends after.
  End(8);
  Connect(7, 29);
  Feed(7, Wire(0, 3, 29, "ScheduleReq=1;"));
  End(7);
  EXPECT_EQ(hub_.Take(6), Wire(7, 3, 29, "ScheduleReq=1;") + Wire(7, 4, 157));
  Feed(6, Wire(7, 4, 157));
  EXPECT_EQ(engine_.ChooseNumber({7, 10}), 7) << "free once the host that stays let go";
  Connect(11, 157);
  Feed(11, Wire(0, 4, 157));
  EXPECT_EQ(hub_.Take(11), "") << "nothing kept for a host that went owing nothing";
}

// Every free number is held (one address asked the scheduler host and closed, again and
// again): the number given anyway is said once, with the address whose ended connections hold
// the most, until a number that is not held can be given again.
TEST_F(HubEndedNumbers, GivingAHeldNumberIsSaidOnceWithTheAddressThatHoldsTheMost) {
  Connect(6, 157);
  for (int n = 7; n <= 9; ++n) {
    hub_.hosts[n] = n == 9 ? "192.0.2.9" : "192.0.2.7";
    Connect(n, 29);
    Feed(n, Wire(0, 3, 29, "ScheduleReq=1;"));
    engine_.HubDisconnected(n, "gone");
  }
  EXPECT_EQ(engine_.ChooseNumber({7, 8, 9}), 7);
  EXPECT_EQ(engine_.ChooseNumber({8, 9}), 8);
  const std::string line = "Every free number is held for ended connections";
  ASSERT_EQ(Lines(line).size(), 1u);
  EXPECT_EQ(Lines(line)[0],
            "Every free number is held for ended connections, giving ConID: 7; most held by "
            "IP: 192.0.2.7 (2)");
  EXPECT_EQ(engine_.ChooseNumber({8, 10}), 10);
  EXPECT_EQ(engine_.ChooseNumber({8}), 8);
  EXPECT_EQ(Lines(line).size(), 2u);
}

// A peer from the network that links, asks a product host (the scan host, never told of ends)
// and closes, again and again, holds no more than kHeldPerAddress numbers: its next requests
// are refused, said once with its address, until one of its holds ends, while another address
// is admitted to a number that is not held.
TEST_F(HubEndedNumbers, OneAddressHoldsNoMoreNumbersThanItsBound) {
  Connect(1, 156);
  const std::string peer = "192.0.2.7";
  std::set<int> held;
  for (int i = 0; i < kHeldPerAddress + 8; ++i) {
    const int n = AskAndClose(peer, 28);
    if (n == 0) break;
    held.insert(n);
  }
  EXPECT_EQ(held.size(), static_cast<std::size_t>(kHeldPerAddress));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Admit(peer, 28), 0);
  EXPECT_EQ(LinesWith("refused, IP: " + peer + " holds"), 1u) << "said once";
  const int other = Admit("192.0.2.8", 28);
  EXPECT_NE(other, 0);
  EXPECT_EQ(held.count(other), 0u) << "a number held for another address";
  // The scan host goes on answering one of them: that one stays held, the others end.
  clock_.advanceMs(kQuiet - 1);
  SendLate(1, *held.begin(), 28);
  clock_.advanceMs(1);
  engine_.RunCycle();
  const int again = Admit(peer, 28);
  EXPECT_NE(again, 0);
  EXPECT_NE(again, *held.begin());
  // A program on this machine is never held back by its own address's holds.
  for (int i = 0; i < kHeldPerAddress + 2; ++i) EXPECT_NE(AskAndClose("127.0.0.1", 28), 0);
}

// Every free number is held (the long-lived connections leave 40 free, all held for ended
// connections of two network addresses and one of this machine): a peer from the network is
// refused, said once with its address; a host program on this machine still links, first to
// the number held for this machine's own ended connection, then to the one held quiet the
// longest.
TEST_F(HubEndedNumbers, WhenEveryFreeNumberIsHeldOnlyThisMachineLinks) {
  Connect(1, 156);
  for (int n = 42; n <= kHubMaxConnections; ++n) engine_.HubConnected(n);
  std::map<int, std::string> heldFor;
  for (int i = 0; i < 40; ++i) {
    const std::string address = i < 20 ? "192.0.2.7" : i == 20 ? "127.0.0.1" : "192.0.2.8";
    const int n = AskAndClose(address, 28);
    ASSERT_NE(n, 0) << i;
    heldFor[n] = address;
  }
  ASSERT_EQ(heldFor.size(), 40u);
  EXPECT_EQ(Admit("192.0.2.9", 28), 0);
  EXPECT_EQ(Admit("192.0.2.9", 28), 0);
  const auto refused = Lines("Connection refused, every free number is held");
  ASSERT_EQ(refused.size(), 1u) << "said once";
  EXPECT_NE(refused[0].find("192.0.2.9:50000"), std::string::npos) << refused[0];
  const int own = Admit("127.0.0.1", kUsersHost);
  EXPECT_EQ(heldFor[own], "127.0.0.1");
  const int next = Admit("127.0.0.1", kSettingsHost);
  EXPECT_EQ(next, heldFor.begin()->first) << "the lowest of those held quiet the longest";
  EXPECT_EQ(LinesWith("Every free number is held for ended connections, giving"), 1u);
  clock_.advanceMs(kQuiet);
  engine_.RunCycle();
  EXPECT_NE(Admit("192.0.2.9", 28), 0) << "the holds ended";
}

// Every number the listener has free is held for an asker of the scan host (a product host,
// never told of ends) that ended, while the hub's other numbers are not the listener's to give:
// a peer from the network is refused, also from the address the number is held for. A program
// on this machine is lent it: a host keeps it and never gets what the scan host still sends
// the ended asker; a client, which would ask the scan host and take that for its answer, is
// closed. The hold outlives whoever borrowed the number, until the scan host has been quiet.
TEST_F(HubEndedNumbers, ALentNumberKeepsItsHoldAndNoClientTakesItsLateAnswers) {
  Connect(1, 156);
  const std::string peer = "192.0.2.7";
  const int held = AskAndClose(peer, 28);
  ASSERT_NE(held, 0);
  const auto request = [&](const std::string& address) {
    return engine_.HubConnectionRequest(address, 50000) ? engine_.ChooseNumber({held}) : -1;
  };
  EXPECT_EQ(request(peer), 0) << "its own ended connection's number";
  EXPECT_EQ(request("192.0.2.8"), 0);
  EXPECT_EQ(LinesWith("Connection refused, every free number is held"), 1u) << "said once";
  struct Case {
    const char* borrower;
    std::uint8_t type;
    bool keeps;
  };
  const Case cases[] = {{"a client of the scan host's kind", 28, false},
                        {"a host", kUsersHost, true},
                        {"a client again", 28, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.borrower);
    ASSERT_EQ(request("127.0.0.1"), held);
    hub_.hosts[held] = "127.0.0.1";
    Connect(held, c.type);
    EXPECT_EQ(hub_.disconnected.count(held) == 0, c.keeps);
    Feed(held, Wire(0, 3, 28, "ask"));  // what a client does first
    SendLate(1, held, 28);
    const std::string got = hub_.Take(held);
    EXPECT_EQ(got.find("late"), std::string::npos) << "the ended asker's answer was delivered";
    End(held);
    hub_.disconnected.clear();
    EXPECT_EQ(request(peer), 0) << "the hold ended with its borrower";
  }
  EXPECT_EQ(LinesWith("Client closed, its number is held for an ended connection"), 1u);
  clock_.advanceMs(kQuiet);
  engine_.RunCycle();
  EXPECT_EQ(request(peer), held) << "the scan host has been quiet for a hold";
}

// A host asks to be told of the ends of a product kind (type 156) that the product host 5
// serves, and leaves or stays (and lets go of whatever it is told): the product host's askers
// are held for its quiet time, or kAwayMs when it was away at the end, and no longer; its
// answer to a number's new holder that asks is delivered.
TEST_F(HubEndedNumbers, EndNoticesOfAHostBesideAProductHostChangeNothingForItsClients) {
  enum class Follower { kGoesBeforeTheEnd, kGoesAfterTheEnd, kStays };
  struct Case {
    const char* name;
    Follower follower;
    bool productAway;  // the product host's link is lost before the end, back after it
  };
  const Case cases[] = {
      {"it leaves before the asker ends", Follower::kGoesBeforeTheEnd, false},
      {"it leaves after the asker ended", Follower::kGoesAfterTheEnd, false},
      {"it stays", Follower::kStays, false},
      {"it stays while the product host is away", Follower::kStays, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect(5, 156);
    Connect(8, 156);
    Feed(8, Wire(0, 4, 156));
    Connect(7, 28);
    Feed(7, Wire(0, 3, 28, "ask"));
    EXPECT_EQ(hub_.Take(5), Wire(7, 3, 28, "ask"));
    if (c.productAway) End(5);
    if (c.follower == Follower::kGoesBeforeTheEnd) End(8);
    End(7);
    if (c.follower == Follower::kGoesAfterTheEnd) End(8);
    if (c.follower == Follower::kStays) Feed(8, Wire(7, 4, 156));
    if (c.productAway) Connect(5, 156);
    clock_.advanceMs((c.productAway ? kAway : kQuiet) - 1);
    engine_.RunCycle();
    EXPECT_EQ(engine_.ChooseNumber({7, 10}), 10) << "held for the product host's quiet time";
    clock_.advanceMs(1);
    engine_.RunCycle();
    EXPECT_EQ(engine_.ChooseNumber({7, 10}), 7);
    Connect(7, 28);
    Feed(7, Wire(0, 3, 28, "ask"));
    EXPECT_EQ(hub_.Take(5), Wire(7, 3, 28, "ask"));
    Feed(5, Wire(7, 3, 156, "answer"));
    EXPECT_EQ(hub_.Take(7), Wire(7, 3, 156, "answer"));
    End(7);
    clock_.advanceMs(kQuiet);  // the next case finds nothing held
    engine_.RunCycle();
    End(5);
    if (c.follower == Follower::kStays) End(8);
    hub_.sent.clear();
  }
}

// The product host 5 (type 156) is away, holding the number of its ended asker 7. A program of
// the kind then links alone and asks for end notices, and lets go of nothing: it is told no end,
// and its answers to a live client that asks it are delivered.
TEST_F(HubEndedNumbers, AHostThatFollowsAloneWhileAProductHostIsAwayIsToldNoEndOfItsAskers) {
  Connect(5, 156);
  Connect(7, 28);
  Feed(7, Wire(0, 3, 28, "ask"));
  EXPECT_EQ(hub_.Take(5), Wire(7, 3, 28, "ask"));
  End(5);
  End(7);
  EXPECT_EQ(engine_.ChooseNumber({7, 9}), 9) << "7 is held for the product host";
  Connect(9, 28);
  Connect(8, 156);
  hub_.Take(9);  // asked to identify again
  Feed(8, Wire(0, 4, 156));
  EXPECT_EQ(hub_.Take(8), "") << "the product host's asker is held by its quiet time";
  Feed(9, Wire(0, 3, 28, "ask"));
  EXPECT_EQ(hub_.Take(8), Wire(9, 3, 28, "ask"));
  Feed(8, Wire(9, 3, 156, "answer"));
  EXPECT_EQ(hub_.Take(9), Wire(9, 3, 156, "answer"));
  EXPECT_EQ(hub_.Take(8), Wire(9, 3, 156, "sendok"));
  // Its own asker's end is not told either while the product host's hold lasts.
  End(9);
  EXPECT_EQ(hub_.Take(8), "");
}

// The scheduler host (157) follows its kind's ends and goes before it let go of an editor's
// end: that end is kept for the hosts of its kind that follow, but no longer than kAwayMs while
// a host of the kind is linked that does not follow.
TEST_F(HubEndedNumbers, WhatAFollowingHostThatWentOwedIsKeptNoLongerThanItsAwayTime) {
  Connect(5, 157);
  Feed(5, Wire(0, 4, 157));
  Connect(7, 29);
  Feed(7, Wire(0, 3, 29, "ScheduleReq=1;"));
  End(7);
  End(5);           // gone before it let go
  Connect(9, 157);  // a host of the kind that does not follow
  clock_.advanceMs(kAway - 1);
  engine_.RunCycle();
  EXPECT_EQ(engine_.ChooseNumber({7, 10}), 10) << "kept for the hosts that follow";
  clock_.advanceMs(1);
  engine_.RunCycle();
  EXPECT_EQ(engine_.ChooseNumber({7, 10}), 7) << "no longer than kAwayMs";
}

// A product host (the scan host, 156) loses its link for 35 s around the end of an asker and
// comes back: the number is still held when it is back, its late answer there is dropped, and
// the hold ends kAwayMs after that answer with the host linked.
TEST_F(HubEndedNumbers, AHoldDoesNotRunOutWhileItsHostIsAway) {
  struct Case {
    const char* name;
    bool awayBeforeTheEnd;
  };
  const Case cases[] = {
      {"away when its asker ends", true},
      {"away after its asker ended", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect(6, 156);
    Connect(7, 28);
    Feed(7, Wire(0, 3, 28, "ask"));
    EXPECT_EQ(hub_.Take(6), Wire(7, 3, 28, "ask"));
    if (c.awayBeforeTheEnd) End(6);
    End(7);
    if (!c.awayBeforeTheEnd) End(6);
    clock_.advanceMs(35000);
    engine_.RunCycle();
    EXPECT_EQ(engine_.ChooseNumber({7, 8}), 8) << "held while its host was away";
    Connect(9, 156);
    clock_.advanceMs(kQuiet - 1000);
    engine_.RunCycle();
    EXPECT_EQ(engine_.ChooseNumber({7, 8}), 8);
    SendLate(9, 7, 28);
    EXPECT_EQ(hub_.Take(9), Wire(7, 3, 156, "sendok"));
    clock_.advanceMs(kAway - 1);
    engine_.RunCycle();
    EXPECT_EQ(engine_.ChooseNumber({7, 8}), 8) << "the late answer held it again";
    clock_.advanceMs(1);
    engine_.RunCycle();
    EXPECT_EQ(engine_.ChooseNumber({7, 8}), 7);
    End(9);
  }
}

// The scheduler host (157) that an editor asked loses its link, owing the editor's end or
// before the editor ends. Another program of its kind links and follows the ends, is told the
// end and lets go, then leaves or stays past the quiet time. The hub cannot tell it from the
// host asked back again, so the number stays held all the same while the host asked is away;
// back, that host is told the end as well, its late answer goes nowhere, and the number is
// free once kAwayMs of linked time have passed since the hold began.
TEST_F(HubEndedNumbers, AnEndWaitsForTheHostAskedThatWentNotOnlyForAnotherOfItsKind) {
  struct Case {
    const char* name;
    bool owedAtItsGoing;  // the editor ended first, and the host went before it let go
    bool otherStays;      // the other program stays linked for the quiet time
  };
  const Case cases[] = {
      {"owing the end; the other leaves", true, false},
      {"owing the end; the other stays", true, true},
      {"gone before the end; the other leaves", false, false},
      {"gone before the end; the other stays", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect(5, 157);
    Feed(5, Wire(0, 4, 157));
    Connect(7, 29);
    Feed(7, Wire(0, 3, 29, "ScheduleReq=1;"));
    EXPECT_EQ(hub_.Take(5), Wire(7, 3, 29, "ScheduleReq=1;"));
    if (c.owedAtItsGoing) {
      End(7);
      hub_.Take(7);  // what it got before it ended
      EXPECT_EQ(hub_.Take(5), Wire(7, 4, 157));
    }
    End(5);  // its answer stays owed
    Connect(8, 157);
    Feed(8, Wire(0, 4, 157));
    if (!c.owedAtItsGoing) {
      End(7);
      hub_.Take(7);
    }
    EXPECT_EQ(hub_.Take(8), Wire(7, 4, 157));
    Feed(8, Wire(7, 4, 157));
    std::uint32_t linked = 0;  // the kind's linked time since the hold began
    if (c.otherStays) {
      clock_.advanceMs(kQuiet);
      linked += kQuiet;
    } else {
      End(8);
      clock_.advanceMs(35000);
    }
    engine_.RunCycle();
    EXPECT_EQ(engine_.ChooseNumber({7, 10}), 10) << "held for the host asked, which is away";
    Connect(9, 157);  // the host asked, back
    Feed(9, Wire(0, 4, 157));
    EXPECT_EQ(hub_.Take(9), Wire(7, 4, 157)) << "told of the end when it follows again";
    Feed(9, Wire(7, 3, 157, "late"));
    EXPECT_EQ(hub_.Take(9), Wire(7, 3, 157, "sendok"));
    EXPECT_EQ(hub_.Take(7), "") << "its late answer went nowhere";
    Feed(9, Wire(7, 4, 157));
    clock_.advanceMs(kAway - linked - 1);
    engine_.RunCycle();
    EXPECT_EQ(engine_.ChooseNumber({7, 10}), 10) << "held until kAwayMs of linked time";
    clock_.advanceMs(1);
    engine_.RunCycle();
    EXPECT_EQ(engine_.ChooseNumber({7, 10}), 7);
    End(9);
    if (c.otherStays) End(8);
    hub_.sent.clear();
  }
}

// Two scheduler hosts (157) follow the ends; an editor's number, held until both let go, goes
// to a new editor all the same (every number held). It asks host 5, and host 6, which never
// let go, loses its link: the answers of host 5 to the new editor are its own and delivered.
TEST_F(HubEndedNumbers, AFollowingHostThatGoesOwingAnEndLeavesTheNewHoldersAnswersAlone) {
  Connect(5, 157);
  Feed(5, Wire(0, 4, 157));
  Connect(6, 157);
  Feed(6, Wire(0, 4, 157));
  Connect(7, 29);
  Feed(7, Wire(0, 3, 29, "ScheduleReq=1;"));
  EXPECT_EQ(hub_.Take(5), Wire(7, 3, 29, "ScheduleReq=1;"));
  End(7);
  EXPECT_EQ(hub_.Take(5), Wire(7, 4, 157));
  EXPECT_EQ(hub_.Take(6), Wire(7, 4, 157));
  Feed(5, Wire(7, 4, 157));
  Connect(7, 29);
  Feed(7, Wire(0, 3, 29, "ScheduleReq=1;"));
  EXPECT_EQ(hub_.Take(5), Wire(7, 3, 29, "ScheduleReq=1;"));
  End(6);
  Feed(5, Wire(7, 3, 157, "answer"));
  EXPECT_EQ(hub_.Take(7), Wire(7, 3, 157, "answer"));
}

// Two product host programs of one kind (156): the one an asker asked is away when, or after,
// the asker ends, while the other stays linked. The number stays held while it is away, so its
// late answer there is dropped, and no longer than kAwayMs of linked time after the last frame,
// whether it is back or not.
TEST_F(HubEndedNumbers, AHoldWaitsForItsHostAlsoWhileAnotherHostOfItsKindIsLinked) {
  struct Case {
    const char* name;
    bool awayBeforeTheEnd;
    bool returns;
  };
  const Case cases[] = {
      {"away when its asker ends", true, true},
      {"away after its asker ended", false, true},
      {"never back", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect(5, 156);
    Connect(6, 156);
    Connect(7, 28);
    Feed(7, Wire(0, 3, 28, "ask"));
    EXPECT_EQ(hub_.Take(5), Wire(7, 3, 28, "ask"));
    if (c.awayBeforeTheEnd) End(5);
    End(7);
    if (!c.awayBeforeTheEnd) End(5);
    clock_.advanceMs(40000);
    engine_.RunCycle();
    EXPECT_EQ(engine_.ChooseNumber({7, 8}), 8) << "held while its host is away";
    if (c.returns) {
      Connect(9, 156);
      Feed(9, Wire(7, 3, 156, "late"));
      EXPECT_EQ(hub_.Take(9), Wire(7, 3, 156, "sendok"));
      clock_.advanceMs(kAway - 1);
      engine_.RunCycle();
      EXPECT_EQ(engine_.ChooseNumber({7, 8}), 8) << "the late answer held it again";
      clock_.advanceMs(1);
    } else {
      clock_.advanceMs(kAway - 40000 - 1);
      engine_.RunCycle();
      EXPECT_EQ(engine_.ChooseNumber({7, 8}), 8);
      clock_.advanceMs(1);
    }
    engine_.RunCycle();
    EXPECT_EQ(engine_.ChooseNumber({7, 8}), 7);
    End(6);
    if (c.returns) End(9);
    hub_.sent.clear();
  }
}

}  // namespace
}  // namespace vyr4
