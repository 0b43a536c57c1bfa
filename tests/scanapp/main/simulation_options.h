// What a run of the station simulation draws: its seeds, the kinds of story a seed may draw
// from, and the steps of each seed. Written as the command line of
// scripts/simulate-scan-station ("--seeds 1-20,35 --stories checkin,lost --without held
// --steps 40"), which is also the line a failing seed prints to be replayed alone.
// Thread: any (plain values).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vyr4::test {

// The kinds of story. Operator actions: scans and "Checkin!" on the check-in tab, scans and
// "confirm all" on the check-out tab, cancel all / cancel last scan with a rescan of what was
// cancelled, carrier scans on one tab while the other tab's work is open, close and restart.
// Faults, each at the next statement that writes: the COMMIT's answer lost (the link comes
// back), lost with the read-back impossible, the COMMIT held past the client's time-out and
// then let through, the link cut, the server killed or the station killed while its COMMIT is
// held. "process": the station runs as a real process for a check-in or check-out and is ended
// by SIGKILL at a drawn point (before or after its note, with its COMMIT held, after the answer
// before the report, while scans queue behind a save), or closed; a late COMMIT lands before or
// after the next start. "statement": the answer to a drawn statement lost (a login, a
// session's set-up, a read-back, a SELECT, an INSERT in the middle, a KILL, a COMMIT). "folder":
// the data folder full or read-only while a step writes, a note damaged before a start.
// "second": a second station started on the data folder of a station process. "site": a seed's table as a
// site may have made it: an extra column that needs a value, a trigger that refuses some
// contents, no transactions (MyISAM), a limit of one connection for the station's account.
// "hublink": the station's link to the hub cut while a step writes (its report due then), and
// back after it. "samecarrier": a station of another PC checks contents in on the carrier of
// this station's open check-in.
enum class Story {
  kCheckin,
  kCheckout,
  kUnmatched,
  kCancel,
  kTabs,
  kRestart,
  kCloseWaiting,
  kLost,
  kUnreadable,
  kHeld,
  kCut,
  kKill,
  kProcess,
  kStatement,
  kFolder,
  kSecond,
  kSite,
  kHubLink,
  kSameCarrier,
};

const std::vector<Story>& allStories();
const char* storyName(Story story);

struct SimulationOptions {
  std::vector<std::uint64_t> seeds;
  std::set<Story> stories;  // what a seed may draw
  int steps = 30;

  bool has(Story story) const { return stories.contains(story); }
  // The same options as a command line, for one seed.
  std::string commandLine(std::uint64_t seed) const;
};

// Parses a command line as above: every story unless --stories names some, less --without's;
// nullopt with `error` for anything it does not know.
std::optional<SimulationOptions> parseSimulationOptions(const std::string& line,
                                                        std::string* error);

}  // namespace vyr4::test
