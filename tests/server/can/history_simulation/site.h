// The whole chain on one customer folder, in this thread: the gateway's recorder, the CAN scanner
// engine and the event scanner engine with their history-store instances, as the server holds
// them, on a SimClock that the simulation moves (the true time plus the clock's offset, through a
// time zone with daylight saving in some sites).
//
// A round is one scan step of each scanner, 20 ms of true time. A kill ends the server where it
// stands with no destructor and no flush: its files are closed as the kernel closes them, and
// what it held in memory is gone. A killed server may first go on in a child process that is
// ended by SIGKILL at a drawn read of its clock, and a start may be hit the same way in the
// middle of its file-health run. A power cut then cuts each file of the folder back,
// independently, to some size no shorter than it had at the last `sync` (or leaves zeros for its
// tail, loses a file made since or a rename done since), and may empty or tear any event file with
// the history cut back past its events. A start is the server's: the file-health run, then the
// recorder and both scans from scratch.
//
// What was recorded is read back from the recording files (recorded_frames.h).
// Thread: the simulation's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ledger.h"
#include "lib/can/can_frame.h"
#include "recorded_frames.h"
#include "scenario.h"
#include "sim_clock.h"

namespace vyr4::sim {

class Site {
 public:
  // `zone`: the clock reads through a time zone with daylight saving (the process's TZ while the
  // site lives).
  explicit Site(bool zone = false);
  ~Site();
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  double trueNow() const { return clock_.trueNow(); }
  double offset() const { return clock_.offset(); }
  void setOffset(double days) { clock_.setOffset(days); }
  // Time passes to `trueTime` (when it is ahead) without a round.
  void passTo(double trueTime) { clock_.passTo(trueTime); }
  SimClock& clock() { return clock_; }

  void start();
  // The server ends where it stands. With `goOnTo`, it first goes on (rounds) in a child process
  // that ends by SIGKILL at that read of its clock or after five times as many microseconds of
  // its processor time, whichever comes first (which varies from run to run).
  void kill(std::uint64_t goOnTo = 0);
  // A start in a child process that ends by SIGKILL at that read of its clock or after that
  // many microseconds of its processor time: a kill or power cut in the middle of the start-up
  // run.
  void startKilledAt(std::uint64_t read, std::uint64_t micros);
  struct Cut {
    bool recordings = false;   // the recordings lose tails too
    bool earlierFile = false;  // any event file may be emptied or torn, the history cut past it
    bool zeroTail = false;     // a tail may be left as zeros, a new file lost
  };
  // Kills the server and cuts the files' tails; `faults` draws the later kinds of cut.
  void powerCut(Rng& rng, Rng& faults, const Cut& cut);
  // Cuts the files as a power cut would (the server already gone).
  void cutFiles(Rng& rng, Rng& faults, const Cut& cut);
  // Recordings and event files named after a time before the clock's less `days` are removed,
  // as a site's clean-up does.
  void removeOlderThan(int days);
  // The files' sizes now are on the disk: a power cut keeps at least these.
  void sync();

  // One round; whether a scanner found anything to do.
  bool round();
  // Sends a frame of transport `tan` to the recorder at the clock's time; whether it took it.
  bool send(std::uint32_t tan, Ledger::Part part, const std::string& wire);
  // The newest transport of `tan` took the carrier of the newest of `earlier`.
  void sharesCarrier(std::uint32_t tan, std::uint32_t earlier) {
    ledger_.sharesCarrier(tan, earlier);
  }
  // Before the first start: a history of `records` transports of years before `before`, one
  // every five minutes, their recordings and event files long removed (of TAN type
  // Ledger::kOlderType; a few left open).
  void writeOlderHistory(int records, double before);
  // A frame that is no transport's (the first record of a recording gives no event).
  void sendOther(const std::string& wire);
  // Rounds until the history holds what the recording holds, at most `bound`; what is still
  // wrong then, every held frame that left the recording, and each condition the server's run
  // said again before its end.
  std::vector<std::string> settle(int bound);

  const std::vector<std::string>& lines() const { return lines_; }
  // The scanners' states and the folder's files with their sizes, for a failure's report.
  std::vector<std::string> state() const;
  // Where the frames of transport `tan` stand and which events name it, for a failure's report.
  std::vector<std::string> explain(std::uint32_t tan) const;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  struct Server;
  // The frame as the recorder took it, or none when it refused it.
  std::optional<canmsg40_stuct> record(const std::string& wire);
  std::string dir() const { return folder_.string() + "/"; }
  std::map<std::string, std::uint64_t> recordings() const;
  // Reads the recordings back into the ledger (`cut`: the simulation cut them).
  void readBack(bool cut);
  // The server's objects go without writing: the files it opened are closed first.
  void abandonServer();
  // Empties or tears one event file and cuts the history back past its first event.
  void cutEarlierFile(Rng& faults);
  // Renames over a synced file, or of it, since the last sync are lost, some of them.
  void loseRenames(Rng& faults);

  std::filesystem::path folder_;
  SimClock clock_;
  Ledger ledger_;
  RecordedFrames frames_;
  std::unique_ptr<Server> server_;
  std::vector<int> serverFiles_;  // the descriptors open before the server's start
  std::optional<std::string> zoneBefore_;
  bool zone_ = false;
  std::map<std::filesystem::path, std::uint64_t> synced_;
  std::filesystem::path shadow_;    // a second name of each file as it was at the last sync
  std::vector<std::string> lost_;   // held frames that left the recording
  std::vector<std::string> lines_;  // what the server said
  std::size_t runBegan_ = 0;        // the first line of the server's run
  double startSeconds_ = 0;         // the real time the starts took since the last settle
  int starts_ = 0;                  // the server's starts in this process
};

}  // namespace vyr4::sim
