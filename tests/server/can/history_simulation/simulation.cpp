#include "simulation.h"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "site.h"
#include "tests/fixtures/no_disk_space.h"
#include "tests/server/can/gateway/gateway_test_util.h"

namespace vyr4::sim {
namespace {

constexpr double kSecond = 1.0 / 86400;
constexpr std::uint8_t kZone = 3;

// The controller: starts transports, each under way for its transit time (20 s to half an hour
// of true time), and finishes them when they arrive.
class Controller {
 public:
  // `others`: frames of other kinds are drawn among the transports.
  Controller(Site& site, Rng& rng, Rng* others) : site_(site), rng_(rng), others_(others) {}
  void startOne(double transitSeconds) {
    const std::uint32_t tan = next_++;
    std::string block = gwtest::TransportBlock(tan, kZone);
    if (others_ != nullptr && others_->between(0, 99) < 30) {
      block = gwtest::WithTan(std::move(block), 37, 0x00100000u + (tan & 0xFFFF));  // a carrier
    }
    site_.send(tan, Ledger::Part::Block, block);
    underWay_.emplace(site_.trueNow() + transitSeconds * kSecond, tan);
  }
  // Now and then a frame of another kind: a zone state that closes nothing (derived from the
  // scanner's memory of the zone), a status, the block '2' of a transport under way, or a
  // transport whose block '3' starts it closed.
  void other() {
    if (others_ == nullptr) return;
    const std::int64_t what = others_->between(0, 99);
    const std::uint16_t station = gwtest::TransportStation(kZone);
    if (what < 10) {
      static constexpr std::uint8_t kStates[] = {0, 1, 2, 4};
      site_.sendOther(gwtest::CcFrame(30, 71, {kStates[others_->between(0, 3)]}, station));
    } else if (what < 16) {
      site_.sendOther(gwtest::CcFrame(30, 152, {'A'}, station));
    } else if (what < 24 && !underWay_.empty()) {
      std::string block = gwtest::TransportBlock(underWay_.begin()->second, kZone);
      gwtest::SetByte(block, 26, '2');
      site_.sendOther(block);
    } else if (what < 30) {
      const std::uint32_t tan = next_++;
      std::string block = gwtest::TransportBlock(tan, kZone);
      gwtest::SetByte(block, 26, '3');
      site_.send(tan, Ledger::Part::ClosedBlock, block);
    }
  }
  void finish(std::multimap<double, std::uint32_t>::iterator it) {
    const std::uint32_t tan = it->second;
    underWay_.erase(it);
    site_.send(tan, Ledger::Part::Arrival, gwtest::TransportArrival(tan, kZone));
    site_.send(tan, Ledger::Part::End, gwtest::TransportEnd(tan, kZone));
  }
  // Transports started a few seconds apart, each arriving when its transit is over, with a round
  // after each frame; `midway` comes after half of them. At the end all but the `left` that
  // arrive last are finished at once.
  // With `longTransits` each transport is under way for a day more.
  void stream(int count, std::size_t left, const std::function<void()>& midway,
              bool longTransits = false) {
    for (int i = 0; i < count; ++i) {
      if (i == count / 2) midway();
      site_.passTo(site_.trueNow() + rng_.between(1, 20) * kSecond);
      startOne(static_cast<double>(rng_.between(20, 1800)) + (longTransits ? 86400 : 0));
      other();
      site_.round();
      while (!underWay_.empty() && underWay_.begin()->first <= site_.trueNow()) {
        finish(underWay_.begin());
        site_.round();
      }
    }
    while (underWay_.size() > left) finish(underWay_.begin());
  }

 private:
  Site& site_;
  Rng& rng_;
  Rng* others_;
  std::uint32_t next_ = 0x01000001;
  std::multimap<double, std::uint32_t> underWay_;  // by the time each arrives
};

// A phase's restart: the server ends (after going on in a child process, for a drawn kill), a
// power cut cuts the files, a drawn cut hits the start after it (and cuts the files again), and
// the server starts.
void restart(Site& site, Restart how, const Phase& p, const Story& story, Rng& rng, Rng& faults) {
  if (how == Restart::None) return;
  const Site::Cut cut{story.cutRecordings, story.earlierFile, story.zeroTail};
  site.kill(p.killReads);
  if (how == Restart::PowerCut) site.cutFiles(rng, faults, cut);
  if (p.startCutReads != 0) {
    site.startKilledAt(p.startCutReads, p.startCutMicros);
    if (how == Restart::PowerCut) site.cutFiles(faults, faults, cut);
  }
  site.start();
}

// The clock's move of a phase: the offset it gives from the true time and the offset when it
// lands; none for a phase that keeps the clock.
SimClock::Step stepOf(const Phase& p) {
  const double v = p.value;
  switch (p.clock) {
    case Phase::Clock::Keep:
      return nullptr;
    case Phase::Clock::Right:
      return [](double, double) { return 0.0; };
    case Phase::Clock::Step:
      return [v](double, double offset) { return offset + v; };
    case Phase::Clock::Behind:
      return [v](double, double) { return -v; };
    case Phase::Clock::SetTo:
      return [v](double trueNow, double) { return v - trueNow; };
  }
  return nullptr;
}

Outcome failed(std::string where, std::vector<std::string> wrong, const Site& site) {
  Outcome out;
  out.ok = false;
  out.where = std::move(where);
  out.wrong = std::move(wrong);
  const std::vector<std::string>& lines = site.lines();
  out.lines.assign(lines.size() > 12 ? lines.end() - 12 : lines.begin(), lines.end());
  out.state = site.state();
  // The first transport named wrong, frame by frame and event by event.
  for (const std::string& line : out.wrong) {
    unsigned tan = 0;
    if (std::sscanf(line.c_str(), "transport %x", &tan) == 1) {
      for (std::string& more : site.explain(tan)) out.state.push_back(std::move(more));
      break;
    }
  }
  return out;
}

Outcome run(const Scenario& scenario, const Story& story) {
  Rng rng(scenario.seed ^ 0x51AB1E5EED5ull);
  Rng faults(scenario.seed ^ 0x3C6EF372FE94F82Bull);
  Site site(story.zone);
  Rng others(scenario.seed ^ 0xA54FF53A5F1D36F1ull);
  Controller cc(site, rng, story.otherEvents ? &others : nullptr);
  // The site's history: a transport an hour, the scanners following.
  const int hours = story.siteDays * 24;
  site.passTo(story.start - hours / 24.0);
  site.start();
  site.sendOther(gwtest::CcFrame(30, 81, {}, gwtest::TransportStation(kZone)));
  for (int h = 0; h < hours; ++h) {
    site.passTo(story.start - (hours - h) / 24.0 + rng.between(1, 3000) * kSecond);
    cc.stream(1, 0, [] {});
  }
  std::vector<std::string> wrong = site.settle(kSettleRounds);
  if (!wrong.empty()) return failed("site history", wrong, site);
  site.sync();
  for (std::size_t i = 0; i < story.phases.size(); ++i) {
    const Phase& p = story.phases[i];
    site.passTo(p.trueStart);
    if (p.removeOlder != 0) site.removeOlderThan(p.removeOlder);
    const SimClock::Step step = stepOf(p);
    if (step && p.stepAt == Phase::StepAt::InStart) site.clock().armStep(p.stepReads, step);
    restart(site, p.before, p, story, rng, faults);
    if (step && p.stepAt == Phase::StepAt::Between) {
      site.setOffset(step(site.trueNow(), site.offset()));
    } else if (step && p.stepAt != Phase::StepAt::InStart) {
      site.clock().armStep(p.stepReads, step);
    }
    {
      std::unique_ptr<test::NoDiskSpace> full;
      if (p.fullDisk) full = std::make_unique<test::NoDiskSpace>(p.fillAt);
      cc.stream(
          p.transports, static_cast<std::size_t>(p.leftUnderWay),
          [&] { restart(site, p.after, p, story, rng, faults); }, p.longTransits);
    }
    site.clock().landStep();
    wrong = site.settle(kSettleRounds);
    if (!wrong.empty()) {
      return failed("phase " + std::to_string(i + 1) + " of " + std::to_string(story.phases.size()),
                    wrong, site);
    }
    // The disk has what was written every other phase or so: a power cut may cut back across
    // the phase before.
    if (rng.between(0, 1) == 0) site.sync();
  }
  return {};
}

}  // namespace

Outcome simulate(const Scenario& scenario) {
  const Story story = drawStory(scenario);
  Outcome out = run(scenario, story);
  out.story = story.describe();
  out.kinds = story.kinds;
  return out;
}

std::set<Kind> culprits(const Scenario& scenario, const Outcome& failed) {
  std::set<Kind> found;
  for (Kind kind : failed.kinds) {
    Scenario without = scenario;
    without.without.insert(kind);
    if (simulate(without).ok) found.insert(kind);
  }
  return found;
}

std::string report(const Scenario& scenario, const Outcome& outcome,
                   const std::set<Kind>& culprits) {
  std::ostringstream out;
  out << "scenario " << scenario.line() << " fails at " << outcome.where
      << "\n  story: " << outcome.story << "\n";
  out << "  passes without:";
  for (Kind kind : culprits) out << " " << kindName(kind);
  if (culprits.empty()) out << " (no single kind)";
  out << "\n";
  const std::size_t shown = std::min<std::size_t>(outcome.wrong.size(), 8);
  for (std::size_t i = 0; i < shown; ++i) out << "  wrong: " << outcome.wrong[i] << "\n";
  if (outcome.wrong.size() > shown) {
    out << "  ... and " << outcome.wrong.size() - shown << " more\n";
  }
  for (const std::string& line : outcome.lines) out << "  said: " << line << "\n";
  for (const std::string& line : outcome.state) out << "  state: " << line << "\n";
  return out.str();
}

}  // namespace vyr4::sim
