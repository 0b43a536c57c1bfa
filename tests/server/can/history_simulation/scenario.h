// What a seed of the history simulation draws, and how a scenario is named on one line.
//
// A seed draws a site's history (0 to 30 days of hourly recordings, the history built from them;
// now and then more than a year), the time the story starts at (up to five minutes before the
// end of an hour, a day, a month or a year, or, in a site whose clock reads through a time zone,
// minutes before daylight saving begins or ends) and a list of phases. Each phase may move the
// clock (right again, a step of up to six days either way landing just before an hour, day,
// month or year end, more than a week behind or ahead, a date before 2007, a daylight-saving
// change), between its restart and its stream or at a drawn read of the clock inside either; may
// end the server before that move or halfway through the stream after it (a kill, or a power cut
// that cuts independent tails off the recordings, each event file and the history, leaves zeros,
// loses new files and renames, empties or tears any event file), the killed server first going
// on in a child process up to a drawn read of its clock, the next start hit the same way; may
// remove files by age; may fill the disk for its stream, at once or in the middle of a write;
// and sends transports (with frames of other kinds among them), some of which stay under way
// into the next phase. A last phase puts the clock right, restarts and finishes every transport.
//
// Kinds of story can be left out of the draw (`--without`) or be the only ones drawn (`--only`);
// the seed draws the same numbers either way, and a phase whose kind is left out keeps the clock
// or does not restart, so seeds can be chosen by the faults they reach. The later kinds are drawn
// from a generator of their own, so that the earlier draws of a seed stay as they were. `line`
// gives the scenario line that replays a scenario alone, `parseScenario` reads it back.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vyr4::sim {

enum class Kind {
  NearStep,        // a step of a minute to six days either way, to just before an end
  FarBehind,       // more than a week behind the newest recording, up to ten years
  FarAhead,        // more than a week ahead, up to a year
  Before2007,      // a date before 2007 (a reset real-time clock)
  Dst,             // a daylight-saving change: an hour either way
  ForwardRestart,  // a forward step of two days or more, then a restart with transports under way
  Kill,            // the server ends without a word
  PowerCut,        // the server ends and tails of the event files and the history are lost
  CutRecordings,   // a power cut loses the recordings' tails as well
  FullDisk,        // no file can grow while a phase streams
  EarlierFile,   // a power cut empties or tears an earlier event file, the history cut back past it
  Zone,          // the clock is the local time of a zone with daylight saving, changing while
                 // frames flow
  StepInside,    // the clock moves at a drawn read: inside a file, a resume, the start-up run
  SigKill,       // a killed server goes on in a child process up to a drawn read, then SIGKILL
  StartCut,      // a kill or power cut hits the start-up run itself, then the next start
  ZeroTail,      // a power cut leaves zeros for a tail, or loses a new file's entry
  FillMidWrite,  // the disk fills in the middle of a write
  OtherEvents,   // zone states, status, blocks '2' and '3', carriers among the transports
  Volume,        // a year of hourly recordings, more than 2,000 transports under way
  ByAge,         // recordings and event files older than some days by the clock are removed
  End23,         // transports ended by a code-23 end (a closed copy of the record)
  ClosingCopy,   // a carrier taken by a new transport before the last one arrived
  TagRead,       // carrier tags in the blocks, read before the arrival or after the end
  TanWrap,       // the controller's numbers wrap and name again the site history's transports
  LongHistory,   // a history of 100,000s of records from years before the recordings
};
inline constexpr int kKinds = 25;

const char* kindName(Kind kind);
std::optional<Kind> kindByName(const std::string& name);

struct Scenario {
  std::uint64_t seed = 0;
  std::set<Kind> without;
  bool allows(Kind kind) const { return without.count(kind) == 0; }
  // "--seed 17 --without dst,power-cut": the options that replay this scenario.
  std::string line() const;
};

// Reads "--seed N", "--without a,b" and "--only a,b" from `args`; nothing on an unknown option.
// `--only` of a kind that needs others (a cut of the recordings needs a power cut) draws them too.
std::optional<Scenario> parseScenario(const std::vector<std::string>& args);
// "--seeds 1-500,900" or "7": the seeds named.
std::optional<std::vector<std::uint64_t>> parseSeeds(const std::string& text);

enum class Restart { None, Kill, PowerCut };

struct Phase {
  enum class Clock { Keep, Right, Step, Behind, SetTo };
  Clock clock = Clock::Keep;
  double value = 0;  // Step: days moved; Behind: days behind the true time; SetTo: the local time
  Kind kind = Kind::NearStep;      // the kind of the clock's move (Keep and Right: NearStep)
  Restart before = Restart::None;  // before the clock moves
  Restart after = Restart::None;   // after it, halfway through the stream
  bool fullDisk = false;
  // Where the clock's move lands: between the restart and the stream, at the `stepReads`-th read
  // of the clock in the stream, in the resume after the restart, or in the start-up run.
  enum class StepAt { Between, InStream, InResume, InStart };
  StepAt stepAt = StepAt::Between;
  std::uint64_t stepReads = 0;
  // A kill or power cut: the server goes on in a child process up to this read of its clock or
  // five times as many microseconds of processor time (0: it ends where it stands).
  std::uint64_t killReads = 0;
  // A kill or power cut hits the start after it at this read of the clock or after this many
  // microseconds of the start's processor time, whichever comes first (0: none); the start after
  // that is a restart within seconds. The processor time varies from run to run: a replay may
  // cut the start elsewhere.
  std::uint64_t startCutReads = 0;
  std::uint64_t startCutMicros = 0;
  // A full disk fills in the middle of a write: files grow up to this many bytes (0: none grows).
  std::uint64_t fillAt = 0;
  // Before the phase, recordings and event files older than this many days by the clock are
  // removed (0: none).
  int removeOlder = 0;
  int transports = 0;
  int leftUnderWay = 0;
  bool longTransits = false;  // transits of a day: the transports stay under way into later phases
  // The true local time the phase starts at: each phase has room for its stream and for the
  // scanners to follow it.
  double trueStart = 0;
};

struct Story {
  int siteDays = 0;
  double start = 0;  // the true local time the phases start at
  std::vector<Phase> phases;
  bool cutRecordings = false;  // power cuts cut the recordings too
  bool earlierFile = false;    // power cuts may empty or tear any event file
  bool zeroTail = false;       // power cuts may leave zeros or lose new files
  bool zone = false;           // the clock reads through a time zone with daylight saving
  bool otherEvents = false;    // frames of other kinds flow among the transports
  bool end23 = false;          // some transports end with a code-23 end
  bool closingCopies = false;  // some transports take the carrier of one before them
  bool tagReads = false;       // some blocks carry a tag that is read again
  int wrapPhase = -1;          // the phase whose transports' numbers wrap (-1: none)
  int olderRecords = 0;        // records of years before the site's history
  std::set<Kind> kinds;        // the kinds the story holds
  std::string describe() const;
};

Story drawStory(const Scenario& scenario);

// A deterministic generator (splitmix64): the same numbers on every platform.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // A whole number from lo to hi, both included.
  std::int64_t between(std::int64_t lo, std::int64_t hi) { return lo + next() % (hi - lo + 1); }

 private:
  std::uint64_t state_;
};

// The local time of an hour, day, month or year end (kind 0 to 3) after `t`.
double nextEdge(double t, int kind);

}  // namespace vyr4::sim
