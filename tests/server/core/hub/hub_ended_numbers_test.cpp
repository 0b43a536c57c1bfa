// The numbers of ended connections and the hosts of other processes: a number is not handed
// to a new connection while a host that the ended connection asked may still answer it, and
// what such a host sends for the ended connection is dropped and counted in the log.
#include <gtest/gtest.h>

#include <algorithm>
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

// Numbers 3 and 5 asked host 10 and ended at tick 0; number 4 asked nothing.
TEST(HubAskedHosts, AnEndedAskersNumberIsHeldUntilItsHostsHaveBeenQuiet) {
  HubAskedHosts asked;
  asked.Asked(10, 3);
  asked.Asked(10, 5);
  asked.Ended(3, 0);
  asked.Ended(5, 0);
  asked.Ended(4, 0);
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
  asked.StillAnswered(3, kQuiet - 1);
  EXPECT_TRUE(asked.Stale(10, 3));
  EXPECT_FALSE(asked.Held(5, kQuiet));
  EXPECT_EQ(asked.Choose({3, 5}, kQuiet), 5);
  EXPECT_EQ(asked.Choose({3}, 2 * kQuiet - 2), 3) << "the only free number, though held";
  EXPECT_TRUE(asked.Held(3, 2 * kQuiet - 2));
  EXPECT_FALSE(asked.Held(3, 2 * kQuiet - 1));
  // Clock wrap: the quiet time is counted across it.
  asked.Asked(10, 7);
  asked.Ended(7, 0xFFFFFFF0u);
  EXPECT_TRUE(asked.Held(7, 0x10u));
  // A host's own end does not let the numbers go early: its program may still hold answers.
  asked.Ended(10, 0x20u);
  EXPECT_TRUE(asked.Held(7, 0x20u));
  EXPECT_FALSE(asked.Stale(10, 7));
  // A hold let go stays let go when the tick comes round to it again.
  asked.LetGoQuiet(0x20u + kQuiet);
  EXPECT_FALSE(asked.Held(7, 0xFFFFFFF0u + 1));
  EXPECT_TRUE(asked.Held(3, 0x20u + kQuiet)) << "not yet quiet: kept";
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

}  // namespace
}  // namespace vyr4
