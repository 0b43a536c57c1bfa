/*
 * Turns a seed and a set of left-out kinds into a Story. drawStory runs three generators seeded
 * from the one seed and draws the site's history, a start time and two to six phases, then appends
 * a closing phase that puts the clock right. drawClock, drawMore and drawHandlers take every
 * number they may need before deciding, so leaving a kind out changes which numbers are used,
 * never the sequence drawn. kNames maps kinds to the names on the scenario line, which
 * Scenario::line writes and parseScenario reads back; describe renders a story as one line.
 */
#include "scenario.h"

#include <array>
#include <cmath>
#include <sstream>

#include "lib/time/datetime.h"

namespace vyr4::sim {
namespace {

// Indexed by the Kind's value, so the order must follow the enum's; the 25 entries match kKinds.
constexpr std::array<const char*, kKinds> kNames = {
    "near-step",       "far-behind",     "far-ahead",    "before-2007",    "dst",
    "forward-restart", "kill",           "power-cut",    "cut-recordings", "full-disk",
    "earlier-file",    "zone",           "step-inside",  "sigkill",        "start-cut",
    "zero-tail",       "fill-mid-write", "other-events", "volume",         "by-age",
    "end-23",          "closing-copy",   "tag-read",     "tan-wrap",       "long-history"};

// The kinds a kind is drawn with: a story of it alone has none of it.
struct Needs {
  Kind kind;
  std::array<Kind, 2> needs;
};
// A kind with one need repeats it in both slots, and the set absorbs the duplicate. Needs are
// applied one level deep only; none of the needs listed here has an entry of its own.
constexpr std::array<Needs, 8> kNeeds = {{
    {Kind::ForwardRestart, {Kind::NearStep, Kind::Kill}},
    {Kind::CutRecordings, {Kind::PowerCut, Kind::PowerCut}},
    {Kind::EarlierFile, {Kind::PowerCut, Kind::PowerCut}},
    {Kind::ZeroTail, {Kind::PowerCut, Kind::PowerCut}},
    {Kind::SigKill, {Kind::Kill, Kind::Kill}},
    {Kind::StartCut, {Kind::Kill, Kind::Kill}},
    {Kind::StepInside, {Kind::NearStep, Kind::Kill}},
    {Kind::FillMidWrite, {Kind::FullDisk, Kind::FullDisk}},
}};

// `kinds` with every kind they need.
std::set<Kind> withNeeds(std::set<Kind> kinds) {
  for (const Needs& n : kNeeds) {
    if (kinds.count(n.kind) != 0) kinds.insert(n.needs.begin(), n.needs.end());
  }
  return kinds;
}

constexpr double kSecond = 1.0 / 86400;

double at(int year, int month, int day, int hour = 0, int minute = 0) {
  return encodeDateTime({year, month, day, hour, minute, 0, 0}).value_or(0);
}

std::optional<std::set<Kind>> kindList(const std::string& text) {
  std::set<Kind> kinds;
  std::stringstream in(text);
  std::string name;
  while (std::getline(in, name, ',')) {
    const std::optional<Kind> kind = kindByName(name);
    if (!kind) return std::nullopt;
    kinds.insert(*kind);
  }
  return kinds;
}

// The restart a draw of 0..99 asks for, as far as the scenario allows it.
Restart restartOf(std::int64_t draw, const Scenario& s) {
  // Tried from the top: 85..99 is a power cut and 60..99 a kill, so a draw of 90 in a scenario
  // without power cuts still falls to a kill. A draw of 0..59 never restarts.
  if (draw >= 85 && s.allows(Kind::PowerCut)) return Restart::PowerCut;
  if (draw >= 60 && s.allows(Kind::Kill)) return Restart::Kill;
  return Restart::None;
}

// The clock's move of one phase from its draws; `offset` is where the clock stands (days off the
// true time) before it and after it.
void drawClock(Phase& p, std::int64_t which, Rng& rng, double trueNow, double& offset) {
  // All four numbers are drawn before the branch, so the generator advances the same way whatever
  // `which` is and whichever kinds are left out.
  const std::int64_t magnitude = rng.between(0, 1'000'000);
  const int edge = static_cast<int>(rng.between(0, 3));
  const std::int64_t before = rng.between(0, 600);
  const bool back = rng.between(0, 1) == 0;
  // Bands of `which`: 0..14 right, 15..34 near step, 35..49 far behind, 50..59 far ahead, 60..69
  // before 2007, 70..79 daylight saving. A draw of 80..99 leaves the clock at Keep and the offset
  // unchanged.
  if (which < 15) {
    p.clock = Phase::Clock::Right;
    offset = 0;
  } else if (which < 35) {
    // A minute to five days, landing up to ten minutes before an hour, day, month or year end
    // (a day's end where the month's or year's lies more than a day further).
    const double days = (60 + magnitude % (5 * 86400 - 60)) * kSecond * (back ? -1 : 1);
    const double wanted = trueNow + offset + days;
    double target = nextEdge(wanted, edge);
    // Example: on 15 January 10:00 a year edge lies months away, more than a day, so the target
    // falls back to the end of that day, 16 January 00:00, before `before` seconds are taken off.
    if (target - wanted > 1) target = nextEdge(wanted, 1);
    target -= before * kSecond;
    p.clock = Phase::Clock::Step;
    p.kind = Kind::NearStep;
    // Kept relative to the clock's present reading, so the step lands on the target whatever the
    // offset was.
    p.value = target - (trueNow + offset);
  } else if (which < 50) {
    p.clock = Phase::Clock::Behind;
    p.kind = Kind::FarBehind;
    // Gives 8 to 3,657 days behind the true time, absolute rather than added to the offset.
    p.value = 8 + (magnitude % 3650);
  } else if (which < 60) {
    p.clock = Phase::Clock::Step;
    p.kind = Kind::FarAhead;
    p.value = 8 + static_cast<double>(magnitude % 358);
  } else if (which < 70) {
    static constexpr std::array<std::array<int, 3>, 4> kDates = {
        {{1970, 1, 1}, {2001, 1, 1}, {2004, 6, 30}, {2006, 12, 31}}};
    const auto& d = kDates[magnitude % kDates.size()];
    p.clock = Phase::Clock::SetTo;
    p.kind = Kind::Before2007;
    // Gives an absolute local time: the date plus 0 to 39 hours, moved to the drawn edge and then
    // back up to ten minutes.
    p.value = nextEdge(at(d[0], d[1], d[2]) + (magnitude % 40) / 24.0, edge) - before * kSecond;
  } else if (which < 80) {
    p.clock = Phase::Clock::Step;
    p.kind = Kind::Dst;
    p.value = (back ? -1 : 1) / 24.0;
  }
  // No clock of the server is set before 1970 (the system refuses a time before its epoch): a
  // step back that would go there goes forward by as much.
  if (p.clock == Phase::Clock::Step && trueNow + offset + p.value < at(1970, 1, 1)) {
    p.value = -p.value;
  }
  // A step adds to the offset, Behind replaces it, and SetTo makes it the distance from the true
  // time to the set date. drawStory restores the offset when the kind is left out.
  if (p.clock == Phase::Clock::Step) offset += p.value;
  if (p.clock == Phase::Clock::Behind) offset = -p.value;
  if (p.clock == Phase::Clock::SetTo) offset = p.value - trueNow;
}

// The true time (the zone's standard time) a few minutes before daylight saving begins or ends:
// 02:00 standard time on the last Sunday of March or October.
double beforeChange(Rng& more) {
  const int year = static_cast<int>(more.between(2008, 2030));
  const int month = more.between(0, 1) == 0 ? 3 : 10;
  // Both March and October have a 31st, so walking back from it to a Sunday finds the month's last
  // Sunday. The result lies 1 to 15 minutes before 02:00.
  double day = at(year, month, 31);
  while (dayOfWeek(day) != 1) day -= 1;  // 1: Sunday
  return day + 2.0 / 24 - more.between(60, 900) * kSecond;
}

// The draws of the later kinds, from a generator of their own so that a seed's earlier draws
// stay as they were.
void drawMore(Phase& p, Rng& more, const Scenario& s, std::set<Kind>& kinds) {
  // All ten numbers are drawn up front, so `more` advances by ten draws per phase whichever
  // branches apply.
  const std::int64_t at = more.between(0, 99);
  const std::uint64_t stepReads = static_cast<std::uint64_t>(more.between(1, 400));
  const std::uint64_t killReads = static_cast<std::uint64_t>(more.between(1, 3000));
  const bool sigkill = more.between(0, 99) < 50;
  const std::uint64_t startCut = static_cast<std::uint64_t>(more.between(1, 300));
  const bool cutStart = more.between(0, 99) < 25;
  const std::uint64_t startCutMicros = static_cast<std::uint64_t>(more.between(1, 30000));
  const std::uint64_t fillAt = static_cast<std::uint64_t>(more.between(1, 20000));
  const bool byAge = more.between(0, 99) < 10;
  const int removeOlder = static_cast<int>(more.between(2, 40));
  const bool moves = p.clock != Phase::Clock::Keep && p.clock != Phase::Clock::Right;
  const bool restarts = p.before != Restart::None || p.after != Restart::None;
  if (moves && at < 60 && s.allows(Kind::StepInside)) {
    p.stepAt = at < 20   ? Phase::StepAt::InStream
               : at < 40 ? Phase::StepAt::InResume
                         : Phase::StepAt::InStart;
    // A resume or start-up run exists only after a restart before the move. Without one, the move
    // stays in the stream.
    if (p.before == Restart::None && p.stepAt != Phase::StepAt::InStream) {
      p.stepAt = Phase::StepAt::InStream;
    }
    p.stepReads = stepReads;
    kinds.insert(Kind::StepInside);
  }
  // SigKill and StartCut need a restart in the phase to act on, before or after the move.
  if (restarts && sigkill && s.allows(Kind::SigKill)) {
    p.killReads = killReads;
    kinds.insert(Kind::SigKill);
  }
  if (restarts && cutStart && s.allows(Kind::StartCut)) {
    p.startCutReads = startCut;
    p.startCutMicros = startCutMicros;
    kinds.insert(Kind::StartCut);
  }
  if (byAge && s.allows(Kind::ByAge)) {
    p.removeOlder = removeOlder;
    kinds.insert(Kind::ByAge);
  }
  if (p.fullDisk && s.allows(Kind::FillMidWrite)) {
    p.fillAt = fillAt;
    kinds.insert(Kind::FillMidWrite);
  }
}

// The draws of the kinds of the event scanner's handlers and of the history's size, from a
// generator of their own again: the draws above stay as they were.
void drawHandlers(Story& story, std::uint64_t seed, const Scenario& s) {
  // A third generator seeded from the seed XORed with another constant. All seven of its draws
  // happen before any of them is used.
  Rng later(seed ^ 0xBB67AE8584CAA73Bull);
  story.end23 = later.between(0, 99) < 25 && s.allows(Kind::End23);
  story.closingCopies = later.between(0, 99) < 25 && s.allows(Kind::ClosingCopy);
  story.tagReads = later.between(0, 99) < 25 && s.allows(Kind::TagRead);
  const bool wrap = later.between(0, 99) < 15 && s.allows(Kind::TanWrap);
  const int wrapPhase = static_cast<int>(later.between(0, 5));
  const bool older = later.between(0, 99) < 3 && s.allows(Kind::LongHistory);
  const int olderRecords = static_cast<int>(later.between(100'000, 400'000));
  if (story.end23) story.kinds.insert(Kind::End23);
  if (story.closingCopies) story.kinds.insert(Kind::ClosingCopy);
  if (story.tagReads) story.kinds.insert(Kind::TagRead);
  if (wrap) {
    // The numbers wrap to those of the site's first transports, days before: a site history of
    // ten days at least.
    if (story.siteDays < 10) story.siteDays += 10;
    // Called before the closing phase is appended, so the wrap lands on a drawn phase. With four
    // drawn phases, a draw of 5 gives phase 1.
    story.wrapPhase = wrapPhase % static_cast<int>(story.phases.size());
    story.kinds.insert(Kind::TanWrap);
  }
  if (older) {
    story.olderRecords = olderRecords;
    story.kinds.insert(Kind::LongHistory);
  }
}

}  // namespace

// There is no range check, so `kind` must be one of the enum's values.
const char* kindName(Kind kind) {
  return kNames[static_cast<int>(kind)];
}

std::optional<Kind> kindByName(const std::string& name) {
  for (int i = 0; i < kKinds; ++i) {
    if (name == kNames[i]) return static_cast<Kind>(i);
  }
  return std::nullopt;
}

// The set iterates in enum order. Leaving out Dst and PowerCut writes "dst,power-cut" whatever
// order they were given in.
std::string Scenario::line() const {
  std::string out = "--seed " + std::to_string(seed);
  if (!without.empty()) {
    out += " --without ";
    bool first = true;
    for (Kind kind : without) {
      out += std::string(first ? "" : ",") + kindName(kind);
      first = false;
    }
  }
  return out;
}

std::optional<Scenario> parseScenario(const std::vector<std::string>& args) {
  Scenario s;
  // Options come in name/value pairs. A lone trailing name is not read here but fails the size
  // check below.
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    // The value is parsed as a kind list for every option, --seed included. A failed list only
    // matters for --without and --only, which then fall to the error branch.
    const std::optional<std::set<Kind>> kinds = kindList(args[i + 1]);
    if (args[i] == "--seed") {
      const std::optional<std::vector<std::uint64_t>> seed = parseSeeds(args[i + 1]);
      // A range or list is refused, because the line names exactly one seed.
      if (!seed || seed->size() != 1) return std::nullopt;
      s.seed = seed->front();
    } else if (args[i] == "--without" && kinds) {
      s.without.insert(kinds->begin(), kinds->end());
    } else if (args[i] == "--only" && kinds) {
      // Every kind outside the list and its needs is left out. For example, --only cut-recordings
      // allows CutRecordings and PowerCut and leaves out the other 23. With two --only options,
      // only the kinds named in both remain.
      const std::set<Kind> drawn = withNeeds(*kinds);
      for (int k = 0; k < kKinds; ++k) {
        if (drawn.count(static_cast<Kind>(k)) == 0) s.without.insert(static_cast<Kind>(k));
      }
    } else {
      return std::nullopt;
    }
  }
  if (args.size() % 2 != 0) return std::nullopt;
  return s;
}

std::optional<std::vector<std::uint64_t>> parseSeeds(const std::string& text) {
  std::vector<std::uint64_t> seeds;
  std::stringstream in(text);
  std::string range;
  while (std::getline(in, range, ',')) {
    try {
      std::size_t used = 0;
      // std::stoull throws on a missing number or one past 64 bits, and the catch turns either
      // into a refusal. `used` marks where the first number stopped.
      const std::uint64_t first = std::stoull(range, &used);
      std::uint64_t last = first;
      if (used < range.size()) {
        if (range[used] != '-') return std::nullopt;
        std::size_t more = 0;
        last = std::stoull(range.substr(used + 1), &more);
        // Nothing may follow the second number, and a range may not run backwards. "5-3" and
        // "3-5x" are refused; "3-5" gives 3, 4, 5.
        if (used + 1 + more != range.size() || last < first) return std::nullopt;
      }
      // Ranges are expanded in full and duplicates are kept: "3,2-4" gives 3, 2, 3, 4.
      for (std::uint64_t seed = first; seed <= last; ++seed) seeds.push_back(seed);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  if (seeds.empty()) return std::nullopt;
  return seeds;
}

std::uint64_t Rng::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Each case rebuilds the start of the hour, day, month or year holding `t` and adds one unit, so a
// `t` exactly on an edge gives the following one: 10:00 with kind 0 gives 11:00. Any kind above 2
// is a year end.
double nextEdge(double t, int kind) {
  const DateTimeParts p = decodeDateTime(t).value_or(DateTimeParts{});
  switch (kind) {
    case 0:
      return at(p.year, p.month, p.day, p.hour) + 1.0 / 24;
    case 1:
      return at(p.year, p.month, p.day) + 1;
    case 2:
      return p.month == 12 ? at(p.year + 1, 1, 1) : at(p.year, p.month + 1, 1);
    default:
      return at(p.year + 1, 1, 1);
  }
}

Story drawStory(const Scenario& s) {
  Rng rng(s.seed);
  Rng more(s.seed ^ 0x6A09E667F3BCC908ull);
  Story story;
  const bool zone = more.between(0, 99) < 25 && s.allows(Kind::Zone);
  // The daylight-saving start is drawn even when no zone is, so the number of draws `more` takes
  // stays fixed.
  const double change = beforeChange(more);
  story.earlierFile = more.between(0, 99) < 50 && s.allows(Kind::EarlierFile);
  story.zeroTail = more.between(0, 99) < 30 && s.allows(Kind::ZeroTail);
  story.otherEvents = more.between(0, 99) < 30 && s.allows(Kind::OtherEvents);
  if (story.otherEvents) story.kinds.insert(Kind::OtherEvents);
  const bool volume = more.between(0, 999) < 2 && s.allows(Kind::Volume);
  const int volumeDays = static_cast<int>(more.between(366, 396));
  // Gives 0 to 30 days; a volume story, with a chance of 2 in 1,000, replaces it with 366 to 396.
  story.siteDays = static_cast<int>(rng.between(0, 30));
  if (volume) {
    story.siteDays = volumeDays;
    story.kinds.insert(Kind::Volume);
  }
  const int year = static_cast<int>(rng.between(2008, 2030));
  // Days 1 to 28 exist in every month, so the drawn date is a valid one.
  const double anywhere =
      at(year, static_cast<int>(rng.between(1, 12)), static_cast<int>(rng.between(1, 28)),
         static_cast<int>(rng.between(0, 23)));
  story.start =
      nextEdge(anywhere, static_cast<int>(rng.between(0, 3))) - rng.between(30, 300) * kSecond;
  if (zone) {
    story.zone = true;
    story.start = change;
    story.kinds.insert(Kind::Zone);
  }
  const int phases = static_cast<int>(rng.between(2, 6));
  double offset = 0;
  double trueNow = story.start;
  int underWay = 0;
  for (int i = 0; i < phases; ++i) {
    Phase p;
    p.trueStart = trueNow;
    const std::int64_t which = rng.between(0, 99);
    const double before = offset;
    drawClock(p, which, rng, trueNow, offset);
    // A left-out kind keeps the clock and restores the offset, after its draws were already taken.
    if (p.clock != Phase::Clock::Keep && p.clock != Phase::Clock::Right && !s.allows(p.kind)) {
      p.clock = Phase::Clock::Keep;
      offset = before;
    }
    const std::int64_t restart = rng.between(0, 99);
    const bool afterStep = rng.between(0, 1) == 0;
    (afterStep ? p.after : p.before) = restartOf(restart, s);
    const bool forward = offset - before >= 2;
    // A restart after a forward move of two days or more, with transports left under way from the
    // previous phase, is ForwardRestart. When that kind is left out, the restart is moved before
    // the move instead.
    if (forward && p.after != Restart::None && underWay > 0) {
      if (!s.allows(Kind::ForwardRestart))
        std::swap(p.before, p.after);
      else
        story.kinds.insert(Kind::ForwardRestart);
    }
    p.fullDisk = rng.between(0, 99) < 10 && s.allows(Kind::FullDisk);
    p.transports = static_cast<int>(rng.between(5, 30));
    p.leftUnderWay = static_cast<int>(rng.between(0, 5));
    if (volume && i == 0) {
      p.transports = p.leftUnderWay = 2100;
      p.longTransits = true;
    }
    underWay = p.leftUnderWay;
    // Each phase takes 40 seconds per transport plus ten minutes, so 10 transports move the true
    // time on by 1,000 seconds.
    trueNow += (p.transports * 40 + 600) * kSecond;
    if (p.clock != Phase::Clock::Keep && p.clock != Phase::Clock::Right) story.kinds.insert(p.kind);
    for (Restart r : {p.before, p.after}) {
      if (r != Restart::None) story.kinds.insert(r == Restart::Kill ? Kind::Kill : Kind::PowerCut);
    }
    if (p.fullDisk) story.kinds.insert(Kind::FullDisk);
    drawMore(p, more, s, story.kinds);
    story.phases.push_back(p);
  }
  // These three enter `kinds` only where a power cut was drawn.
  story.cutRecordings = s.allows(Kind::CutRecordings);
  if (story.kinds.count(Kind::PowerCut) != 0) {
    if (story.cutRecordings) story.kinds.insert(Kind::CutRecordings);
    if (story.earlierFile) story.kinds.insert(Kind::EarlierFile);
    if (story.zeroTail) story.kinds.insert(Kind::ZeroTail);
  }
  drawHandlers(story, s.seed, s);
  // The closing phase: clock right, a kill restart where kills are allowed, five transports and
  // none left under way.
  Phase last;
  last.trueStart = trueNow;
  last.clock = Phase::Clock::Right;
  last.before = s.allows(Kind::Kill) ? Restart::Kill : Restart::None;
  last.transports = 5;
  story.phases.push_back(last);
  return story;
}

std::string Story::describe() const {
  std::ostringstream out;
  const auto time = [](double t) {
    const DateTimeParts p = decodeDateTime(t).value_or(DateTimeParts{});
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day,
                  p.hour, p.minute, p.second);
    return std::string(text);
  };
  // Indexed by the Restart value. None maps to the empty entry, which the checks keep from being
  // printed.
  static constexpr std::array<const char*, 3> kRestarts = {"", "kill", "power cut"};
  if (olderRecords != 0) out << olderRecords << " records of years before, ";
  out << siteDays << " days recorded up to " << time(start) << (zone ? " (zone time)" : "");
  for (std::size_t i = 0; i < phases.size(); ++i) {
    const Phase& p = phases[i];
    out << "; ";
    if (static_cast<int>(i) == wrapPhase) out << "(the numbers wrap) ";
    if (p.removeOlder != 0) out << "files older than " << p.removeOlder << " days removed, ";
    if (p.before != Restart::None) out << kRestarts[static_cast<int>(p.before)] << ", ";
    if (p.killReads != 0) out << "(gone on to clock read " << p.killReads << "), ";
    if (p.startCutReads != 0) {
      out << "(start cut at read " << p.startCutReads << " or " << p.startCutMicros << " us), ";
    }
    static constexpr std::array<const char*, 4> kAt = {
        "", "in the stream at read ", "in the resume at read ", "in the start at read "};
    if (p.stepAt != Phase::StepAt::Between) {
      out << "(clock moves " << kAt[static_cast<int>(p.stepAt)] << p.stepReads << ") ";
    }
    switch (p.clock) {
      case Phase::Clock::Keep:
        break;
      case Phase::Clock::Right:
        out << "clock right, ";
        break;
      case Phase::Clock::Step:
        // Stored in days and printed in whole seconds, so 1/24 prints as 3600 s.
        out << kindName(p.kind) << " " << std::lround(p.value * 86400) << " s, ";
        break;
      case Phase::Clock::Behind:
        out << "clock " << p.value << " days behind, ";
        break;
      case Phase::Clock::SetTo:
        out << "clock set to " << time(p.value) << ", ";
        break;
    }
    if (p.after != Restart::None) out << kRestarts[static_cast<int>(p.after)] << ", ";
    if (p.fullDisk)
      out << "disk full" << (p.fillAt ? " from " + std::to_string(p.fillAt) + " bytes" : "")
          << ", ";
    out << p.transports << " transports (" << p.leftUnderWay << " left under way)";
  }
  if (end23) out << "; code-23 ends";
  if (closingCopies) out << "; carriers taken before their last transport arrived";
  if (tagReads) out << "; tags read";
  out << " [kinds:";
  for (Kind kind : kinds) out << " " << kindName(kind);
  out << "]";
  return out.str();
}

}  // namespace vyr4::sim
