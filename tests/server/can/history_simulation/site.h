// The whole chain on one customer folder, in this thread: the gateway's recorder, the CAN scanner
// engine and the event scanner engine with their history-store instances, as the server holds
// them, on a ManualClock that the simulation moves (the true time plus the clock's offset).
//
// A round is one scan step of each scanner, 20 ms of true time. The server's parts end only
// between rounds, where each has handed its data to its files, so a kill loses nothing written;
// a power cut then cuts each file of the folder back, independently, to some size no shorter
// than it had at the last `sync`. A start is the server's: the file-health run, then the
// recorder and both scans from scratch.
// Thread: the simulation's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ledger.h"
#include "lib/time/clock.h"
#include "scenario.h"

namespace vyr4::sim {

class Site {
 public:
  Site();
  ~Site();
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  double trueNow() const { return trueNow_; }
  double offset() const { return offset_; }
  void setOffset(double days);
  // Time passes to `trueTime` (when it is ahead) without a round.
  void passTo(double trueTime);

  void start();
  void kill();
  // Kills the server and cuts the files' tails (the recordings' only when `recordings`).
  void powerCut(Rng& rng, bool recordings);
  // The files' sizes now are on the disk: a power cut keeps at least these.
  void sync();

  // One round; whether a scanner found anything to do.
  bool round();
  // Sends a frame of transport `tan` to the recorder at the clock's time.
  void send(std::uint32_t tan, Ledger::Part part, const std::string& wire);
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
  // Where the recorder put a frame (`file` empty when it did not take it).
  struct Recorded {
    double time = 0;
    std::string file;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
  };
  Recorded record(const std::string& wire);
  void advanceMs(std::uint32_t ms);
  std::string dir() const { return folder_.string() + "/"; }
  std::map<std::string, std::uint64_t> recordings() const;
  // Notes the recordings' sizes now in the ledger (`cut`: the simulation cut them).
  void noteSizes(bool cut);

  std::filesystem::path folder_;
  double trueNow_ = 0;
  double offset_ = 0;
  ManualClock clock_;
  Ledger ledger_;
  std::unique_ptr<Server> server_;
  std::map<std::string, std::uint64_t> recorded_;  // recording name -> bytes, as last seen
  std::map<std::filesystem::path, std::uint64_t> synced_;
  std::vector<std::string> lost_;   // held frames that left the recording
  std::vector<std::string> lines_;  // what the server said
  std::size_t runBegan_ = 0;        // the first line of the server's run
};

}  // namespace vyr4::sim
