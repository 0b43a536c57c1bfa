#include "simulation.h"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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
  struct UnderWay {
    std::uint32_t tan = 0;
    // Ended by code 23: 1 instead of its end, 2 between its arrival and end, 3 before both.
    int end23 = 0;
    std::string tag;         // the carrier's tag its block carries
    bool tagBefore = false;  // read before its arrival (else after its end)
  };

 public:
  // `others`: frames of other kinds are drawn among the transports; `later`: the frames of the
  // story's handler kinds (code-23 ends, carriers taken again, tags).
  Controller(Site& site, Rng& rng, Rng* others, Rng* later, const Story& story)
      : site_(site), rng_(rng), others_(others), later_(later), story_(story) {}
  // The next numbers run up to the top and wrap to the first.
  void wrapSoon() { next_ = 0x01FFFFFF - static_cast<std::uint32_t>(rng_.between(0, 3)); }
  void startOne(double transitSeconds) {
    UnderWay u;
    u.tan = nextTan();
    std::string block = gwtest::TransportBlock(u.tan, kZone);
    if (others_ != nullptr && others_->between(0, 99) < 30) {
      block = gwtest::WithTan(std::move(block), 37, 0x00100000u + (u.tan & 0xFFFF));  // a carrier
    }
    std::optional<std::uint32_t> earlier;
    if (later_ != nullptr) {
      const std::int64_t what = later_->between(0, 99);
      const std::int64_t variant = later_->between(0, 2);
      if (story_.closingCopies && what < 40) {
        // A carrier of the site's own (below 10,000): one used once before, or a new one.
        std::uint32_t carrier = 0;
        if (!carriers_.empty() && variant != 0) {
          carrier = carriers_.front().first;
          earlier = carriers_.front().second;
          carriers_.erase(carriers_.begin());
        } else {
          carrier = nextCarrier_;
          nextCarrier_ = nextCarrier_ % 9999 + 1;
          carriers_.emplace_back(carrier, u.tan);
        }
        block = gwtest::WithTan(std::move(block), 37, carrier);
      } else if (story_.end23 && what < 70) {
        u.end23 = static_cast<int>(variant) + 1;
      } else if (story_.tagReads && what >= 70) {
        u.tag = tagOf(nextTag_++);
        u.tagBefore = variant == 0;
        block = withTag(std::move(block), u.tag);
      }
    }
    if (site_.send(u.tan, Ledger::Part::Block, block) && earlier) {
      site_.sharesCarrier(u.tan, *earlier);
    }
    underWay_.emplace(site_.trueNow() + transitSeconds * kSecond, u);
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
      std::string block = gwtest::TransportBlock(underWay_.begin()->second.tan, kZone);
      gwtest::SetByte(block, 26, '2');
      site_.sendOther(block);
    } else if (what < 30) {
      const std::uint32_t tan = nextTan();
      std::string block = gwtest::TransportBlock(tan, kZone);
      gwtest::SetByte(block, 26, '3');
      site_.send(tan, Ledger::Part::ClosedBlock, block);
    }
  }
  void finish(std::multimap<double, UnderWay>::iterator it) {
    const UnderWay u = it->second;
    underWay_.erase(it);
    const std::string end23 = gwtest::WithTan(
        gwtest::CcFrame(32, 29, {0, 16}, gwtest::TransportStation(kZone)), 28, u.tan);
    if (u.end23 == 3) site_.send(u.tan, Ledger::Part::End23, end23);
    if (!u.tag.empty() && u.tagBefore) site_.send(u.tan, Ledger::Part::TagRead, tagRead(u.tag));
    site_.send(u.tan, Ledger::Part::Arrival, gwtest::TransportArrival(u.tan, kZone));
    if (u.end23 == 1 || u.end23 == 2) site_.send(u.tan, Ledger::Part::End23, end23);
    if (u.end23 != 1) site_.send(u.tan, Ledger::Part::End, gwtest::TransportEnd(u.tan, kZone));
    if (!u.tag.empty() && !u.tagBefore) site_.send(u.tan, Ledger::Part::TagRead, tagRead(u.tag));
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
  // The numbers of a controller: 24 bits under the TAN type, from 0xFFFFFF back to 1.
  std::uint32_t nextTan() {
    const std::uint32_t tan = next_;
    next_ = (tan & 0xFFFFFF) == 0xFFFFFF ? (tan & 0xFF000000) | 1 : tan + 1;
    return tan;
  }
  // Six bytes whose carrier number (bytes 1 to 4) is no carrier of the site's own.
  static std::string tagOf(std::uint32_t n) {
    return {
        '\x11', '\x7F', static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n),
        '\x22'};
  }
  // The block with a text (block kind 10) whose one item is the carrier's tag.
  static std::string withTag(std::string block, const std::string& tag) {
    constexpr std::size_t kLength = 120;
    block.resize(kLength, '\0');
    block[0] = static_cast<char>(kLength & 0xFF);
    block[1] = static_cast<char>(kLength >> 8);
    const std::size_t item = 4 + tag.size();
    const std::size_t at = kLength - item;
    gwtest::SetByte(block, 77, 10);
    gwtest::SetByte(block, 92, static_cast<std::uint8_t>(item));
    gwtest::SetByte(block, at, static_cast<std::uint8_t>(item));
    gwtest::SetByte(block, at + 1, '0');
    gwtest::SetByte(block, at + 2, 'P');
    gwtest::SetByte(block, at + 3, static_cast<std::uint8_t>(tag.size()));
    for (std::size_t i = 0; i < tag.size(); ++i) {
      gwtest::SetByte(block, at + 4 + i, static_cast<std::uint8_t>(tag[i]));
    }
    return block;
  }
  // The frame of a reader that read the tag.
  static std::string tagRead(const std::string& tag) {
    std::string read = gwtest::CcFrame(40, 57, {'a'}, gwtest::TransportStation(kZone));
    gwtest::SetByte(read, 30, 'P');
    gwtest::SetByte(read, 31, static_cast<std::uint8_t>(tag.size()));
    for (std::size_t i = 0; i < tag.size(); ++i) {
      gwtest::SetByte(read, 32 + i, static_cast<std::uint8_t>(tag[i]));
    }
    return read;
  }

  Site& site_;
  Rng& rng_;
  Rng* others_;
  Rng* later_;
  const Story& story_;
  std::uint32_t next_ = 0x01000001;
  std::multimap<double, UnderWay> underWay_;                       // by the time each arrives
  std::vector<std::pair<std::uint32_t, std::uint32_t>> carriers_;  // used once: carrier, TAN
  std::uint32_t nextCarrier_ = 1;
  std::uint32_t nextTag_ = 1;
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
  Rng later(scenario.seed ^ 0x9B05688C2B3E6C1Full);
  const bool handlers = story.end23 || story.closingCopies || story.tagReads;
  Controller cc(site, rng, story.otherEvents ? &others : nullptr, handlers ? &later : nullptr,
                story);
  // The site's history: a transport an hour, the scanners following.
  const int hours = story.siteDays * 24;
  site.passTo(story.start - hours / 24.0);
  if (story.olderRecords != 0) site.writeOlderHistory(story.olderRecords, site.trueNow() - 1);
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
    if (static_cast<int>(i) == story.wrapPhase) cc.wrapSoon();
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
