/*
 * Runs a server's recorder and scanners in a temporary folder and plays a site's life against
 * them: frames recorded through the hourly recorder, rounds of the CAN and event scans, kills in
 * which a forked copy of the process goes on until its clock or processor time ends it, and power
 * cuts that cut files back toward their sizes at the last sync. The ledger notes each frame sent,
 * and readBack tells it where recorded frames now lie. settle runs rounds until the ledger's check
 * of the history, the lines said since the last start and the loss lines all come out empty. start
 * must precede send, record and round, which dereference server_; a file sync never saw has no
 * kept size and a cut may take all of it.
 */
#include "site.h"

#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "lib/can/recording_format.h"
#include "lib/can/vyr4x_can.h"
#include "lib/history/vyr4x_fahrt_db.h"
#include "lib/text/convert.h"
#include "lib/time/datetime.h"
#include "loss_lines.h"
#include "said_once.h"
#include "server/can/canscan/file_health_run.h"
#include "server/can/canscan/scan_engine.h"
#include "server/can/eventscan/event_scan_engine.h"
#include "server/can/eventscan/transport_tracker.h"
#include "server/can/gateway/hourly_recorder.h"
#include "tests/fixtures/history_records.h"

namespace vyr4::sim {

namespace fs = std::filesystem;

namespace {

// True when any component of the path is exactly "damaged"; sync, cutFiles and the folder listing
// of state treat such files apart.
bool setAside(const fs::path& path) {
  for (const fs::path& part : path) {
    if (part == "damaged") return true;
  }
  return false;
}

// The size of the records of a file of the folder: recordings, event files, the history.
std::uint64_t recordSizeOf(const fs::path& file) {
  // Chosen by the name of the file's own folder; a file that is neither in those folders nor the
  // history counts records of one byte, so a cut to whole records of it is a cut to any byte.
  const std::string folder = file.parent_path().filename().string();
  if (folder == canrecord::kFolder) return canrecord::kRecordSize;
  if (folder == "Event-Data") return sizeof(vyr4xevent_struct);
  return file.filename() == TransportHistory::kHistoryName ? kTransportSize : 1;
}

// The time zone of a site with daylight saving: central European time, no zone files needed.
constexpr const char* kZone = "CET-1CEST,M3.5.0,M10.5.0/3";
// Standard time is one hour ahead of UTC, as the "-1" of the rule above says; given to the site
// clock so its local time agrees with the C library's.
constexpr int kZoneStandardHours = 1;

// The descriptors this process has open.
std::vector<int> openDescriptors() {
  // Lists the entries of /proc/self/fd, so this works only where procfs exists; on error the list
  // is empty. Sorted because abandonServer looks descriptors up with binary_search.
  std::vector<int> fds;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    fds.push_back(std::atoi(entry.path().filename().c_str()));
  }
  std::sort(fds.begin(), fds.end());
  return fds;
}

// Each file of the folder with its size and time of change.
std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>> snapshot(const fs::path& folder) {
  // Used by abandonServer to compare the folder before and after the server's objects are
  // destroyed; any change of size or write time of any file shows as a difference.
  std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>> files;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (entry.is_regular_file(ec)) {
      files[entry.path()] = {entry.file_size(ec), entry.last_write_time(ec)};
    }
  }
  return files;
}

// Runs `run` in a child process, which ends by SIGKILL (from its clock, or after `run`); waits
// for it.
template <typename Run>
void inChild(Run run) {
  // Flushes every stdio stream before forking, so output buffered in the parent is not written a
  // second time by the child.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  // The child never returns into the caller: after `run` it kills itself, so no destructor or
  // atexit handler of the copied objects runs and only what it already wrote to files remains.
  if (child == 0) {
    run();
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  // Retries the wait when a signal interrupts it; the child's status is not examined, as every
  // child ends by SIGKILL.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

// Signal handler that turns the profiling timer's SIGPROF into an immediate SIGKILL of this
// process.
void killNow(int) {
  ::kill(::getpid(), SIGKILL);
}

// This process ends by SIGKILL once it used `micros` of processor time.
void killAfterProcessorTime(std::uint64_t micros) {
  // ITIMER_PROF counts the process's user and system time; with it_interval left zero the timer
  // fires once.
  struct sigaction action {};
  action.sa_handler = killNow;
  ::sigaction(SIGPROF, &action, nullptr);
  itimerval timer{};
  // Splits the microseconds into seconds and the rest, e.g. 2,500,000 gives 2 s and 500,000 µs.
  timer.it_value.tv_sec = static_cast<time_t>(micros / 1000000);
  timer.it_value.tv_usec = static_cast<suseconds_t>(micros % 1000000);
  ::setitimer(ITIMER_PROF, &timer, nullptr);
}

// The records of the history by TAN, as a reader in order from the first sees them (up to the
// first whose checksum or state is unsound), read in one piece, without those of years before:
// a history of 100,000s of records is read back at every check.
std::multimap<std::uint32_t, xtransport40> historyByTan(const fs::path& folder) {
  // Reads the whole file into memory and steps in records of kTransportSize; a partial record at
  // the end is ignored.
  std::multimap<std::uint32_t, xtransport40> byTan;
  std::ifstream in(folder / TransportHistory::kHistoryName, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t at = 0; at + kTransportSize <= all.size(); at += kTransportSize) {
    TransportBytes bytes;
    std::memcpy(bytes.data(), all.data() + at, bytes.size());
    xtransport40 r;
    fromBytes(bytes, r);
    // A torn or zeroed tail fails the checksum or has a nonzero state, and everything after it is
    // not read, as a reader from the first record would not reach it.
    if (r.checksum != calctrchecksum(bytes) || r.state != 0) break;
    // The history of years before is no transport of the ledger's.
    if (r.tan >> 24 != Ledger::kOlderType) byTan.emplace(r.tan, std::move(r));
  }
  return byTan;
}

// A killed server that goes on up to a read of its clock ends at the latest after that many
// times this many microseconds of processor time (its clock is read seldom: once per event
// appended, once per frame recorded).
constexpr std::uint64_t kMicrosPerRead = 5;

// Rounds a killed server goes on for at most, when its clock does not end it first.
constexpr int kChildRounds = 400;

}  // namespace

// Members are built in declaration order, which the initializers rely on: scan takes can and
// canStore, and events takes eventStore and tracker, so each must be declared before the one using
// it.
struct Site::Server {
  Server(const Clock& clock, const ReportSinks& sinks)
      : recorder(sinks),
        can(clock),
        canStore(clock),
        scan(can, canStore, sinks),
        eventStore(clock),
        tracker(eventStore),
        events(eventStore, tracker) {}
  HourlyRecorder recorder;
  TVyr4xCAN can;
  TVyr4xFahrtDB canStore;
  ScanEngine scan;
  TVyr4xFahrtDB eventStore;
  TransportTracker tracker;
  EventScanEngine events;
  // Passed to both scans in the first round after a start and cleared in that round's event turn,
  // so only that round scans as after a restart.
  bool restart = true;
};

// mkdtemp replaces the Xs with a unique name and creates the folder, throwing when it cannot.
Site::Site(bool zone) : zone_(zone) {
  std::string pattern = (fs::temp_directory_path() / "history_simulation_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  folder_ = pattern;
  // The shadow folder sits beside the site's folder, not inside it, so walks of the folder never
  // see the hard links sync makes.
  shadow_ = folder_.string() + ".synced";
  // TZ is set for the whole process and tzset makes the C library's local time follow it; the
  // earlier value is kept so the destructor can restore it.
  if (zone_) {
    if (const char* tz = std::getenv("TZ")) zoneBefore_ = tz;
    ::setenv("TZ", kZone, 1);
    ::tzset();
    clock_.useZone(kZoneStandardHours);
  }
}

Site::~Site() {
  // Ends the server before the folder is removed, so its objects do not write into a folder being
  // deleted.
  if (server_) abandonServer();
  std::error_code ec;
  fs::remove_all(folder_, ec);
  fs::remove_all(shadow_, ec);
  if (zone_) {
    if (zoneBefore_) {
      ::setenv("TZ", zoneBefore_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
}

void Site::start() {
  const auto began = std::chrono::steady_clock::now();
  const auto say = [this](const std::u16string& line) { lines_.push_back(uni2utf(line)); };
  // Lines said before this index belong to earlier starts; settle checks only those from here on.
  runBegan_ = lines_.size();
  ledger_.started(++starts_);
  // Descriptors open before the server exists; abandonServer closes every other one.
  serverFiles_ = openDescriptors();
  server_ = std::make_unique<Server>(clock_, ReportSinks{say, {}});
  const auto repairs = [this](const std::string& line) { lines_.push_back(line); };
  server_->can.setHealthReport(repairs);
  server_->canStore.setHealthReport(repairs);
  RunFileHealth(
      server_->can, server_->canStore, dir(), [](std::int32_t) {}, say);
  server_->can.shutdown();
  server_->canStore.shutdown();
  server_->canStore.closeall();
  // After the file health run, so the ledger learns what its repairs left of the recordings before
  // any new frame is sent.
  readBack(false);
  server_->recorder.SetFolder(folder_);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
  // Added up over starts and charged against the time settle allows the scanners.
  startSeconds_ += took.count();
}

// Stands for a server whose process ended: its descriptors are closed first, so destroying its
// objects cannot write through them, and any file that still changes is reported as lost.
void Site::abandonServer() {
  const auto before = snapshot(folder_);
  const std::vector<int> now = openDescriptors();
  for (int fd : now) {
    if (!std::binary_search(serverFiles_.begin(), serverFiles_.end(), fd)) ::close(fd);
  }
  server_.reset();
  // Compares sizes and write times of every file; a difference means destructors wrote, which a
  // killed process could not have done.
  if (snapshot(folder_) != before) {
    lost_.push_back("(simulation) the ended server's objects wrote to the folder at their end");
  }
}

// With goOnTo zero the server ends at once; otherwise a child copy goes on with rounds and ends at
// read goOnTo of its clock, after goOnTo × 5 µs of processor time, or after 400 rounds, whichever
// comes first. E.g. goOnTo 1000 allows 5000 µs.
void Site::kill(std::uint64_t goOnTo) {
  if (!server_) return;
  readBack(false);
  // readBack first so the ledger sees the recordings as they stood before the child ran.
  if (goOnTo != 0) {
    inChild([&] {
      clock_.armKill(goOnTo);
      // The parent's server objects never ran the child's rounds; only the child's writes to files
      // carry over into the parent.
      killAfterProcessorTime(goOnTo * kMicrosPerRead);
      for (int i = 0; i < kChildRounds; ++i) round();
    });
  }
  abandonServer();
}

// Only the child starts a server; the parent is left without one, so start must be called
// afterwards, as restart in the simulation does.
void Site::startKilledAt(std::uint64_t read, std::uint64_t micros) {
  if (server_) kill();
  inChild([&] {
    clock_.armKill(read);
    killAfterProcessorTime(micros);
    start();
    for (int i = 0; i < kChildRounds; ++i) round();
  });
}

// A cut with no going on: the server ends at once and the files are then cut.
void Site::powerCut(Rng& rng, Rng& faults, const Cut& cut) {
  kill();
  cutFiles(rng, faults, cut);
}

// Every file changed since sync may lose data, or, with zeroTail, have its tail zeroed or vanish.
void Site::cutFiles(Rng& rng, Rng& faults, const Cut& cut) {
  readBack(false);
  ledger_.filesCut();
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
    if (entry.is_regular_file() && !setAside(entry.path())) files.push_back(entry.path());
  }
  // Sorted so the files meet the random draws in the same order on every run of a seed.
  std::sort(files.begin(), files.end());
  // Done before the sizes are read, as undone renames put back the synced files that are then cut;
  // the exists check below skips paths this removed.
  if (cut.zeroTail) loseRenames(faults);
  for (const fs::path& file : files) {
    if (!fs::exists(file)) continue;
    const std::uint64_t size = fs::file_size(file);
    const auto synced = synced_.find(file);
    // The size reached at the last sync, capped at the present size; a file sync never saw keeps
    // nothing.
    const std::uint64_t kept = synced == synced_.end() ? 0 : std::min(size, synced->second);
    const bool recording = file.parent_path().filename() == canrecord::kFolder;
    // Half the files are left whole at random, as are files that did not grow since sync, and
    // recordings unless the cut reaches them.
    if (rng.between(0, 1) == 0 || size == kept || (recording && !cut.recordings)) continue;
    // All that was not on the disk yet, a torn tail, or whole records of it.
    const std::uint64_t torn = kept + rng.next() % (size - kept + 1);
    const std::uint64_t record = recordSizeOf(file);
    // Rounds the torn size down to whole records but not below what sync kept. E.g. kept 80, size
    // 200, records of 40, torn 157: whole is max(80, 120) = 120.
    const std::uint64_t whole = std::max(kept, torn / record * record);
    const std::int64_t how = rng.between(0, 2);
    // 0 keeps only the synced part, 1 the torn size, 2 the whole records.
    const std::uint64_t to = how == 0 ? kept : how == 1 ? torn : whole;
    // Without zeroTail always 5, a plain truncation; with it a draw of 0 removes a never-synced
    // file, 1 zeroes from the cut, and 0 on a synced file or 2 to 5 truncate.
    const std::int64_t lose = cut.zeroTail ? faults.between(0, 5) : 5;
    if (lose == 0 && synced == synced_.end()) {
      // A file made since the disk was last written: its entry never reached the disk.
      fs::remove(file);
      lines_.push_back("(power cut: " + file.filename().string() + " lost)");
      continue;
    }
    // The file keeps its size and reads as zeros from the cut on, which historyByTan treats as the
    // end of the history.
    if (lose == 1) {
      // The size reached the disk, the data did not: zeros from the cut on.
      std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
      out.seekp(static_cast<std::streamoff>(to));
      const std::string zeros(size - to, '\0');
      out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
      lines_.push_back("(power cut: " + file.filename().string() + " zeros from " +
                       std::to_string(to) + " of " + std::to_string(size) + " bytes)");
      continue;
    }
    fs::resize_file(file, to);
    lines_.push_back("(power cut: " + file.filename().string() + " from " + std::to_string(size) +
                     " to " + std::to_string(to) + " bytes)");
  }
  // At most one event file besides, and only in half the cuts that allow it.
  if (cut.earlierFile && faults.between(0, 1) == 0) cutEarlierFile(faults);
  // The frame places read before the cut no longer hold; readBack(true) rebuilds them and tells
  // the ledger the files were cut.
  frames_.forget();
  readBack(true);
}

// Cuts one event file that holds at least one whole event to 0 to 23 bytes, then cuts the history
// back to before the first record that starts at or after that file's first event, and up to 30
// records more.
void Site::cutEarlierFile(Rng& faults) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder_ / "Event-Data", ec)) {
    if (entry.is_regular_file() && entry.file_size() >= sizeof(vyr4xevent_struct)) {
      files.push_back(entry.path());
    }
  }
  if (files.empty()) return;
  std::sort(files.begin(), files.end());
  // The file is drawn from the sorted list so the draw is the same for a seed.
  const fs::path file = files[static_cast<std::size_t>(
      faults.between(0, static_cast<std::int64_t>(files.size()) - 1))];
  vyr4xevent_struct first;
  {
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(&first), sizeof first)) return;
  }
  const std::uint64_t size = fs::file_size(file);
  // Half the time the file becomes empty, else it keeps 1 to 23 bytes.
  const std::uint64_t to =
      faults.between(0, 1) == 0 ? 0 : static_cast<std::uint64_t>(faults.between(1, 23));
  fs::resize_file(file, to);
  // The history loses its records from those of the file's first event on, and a few before.
  const fs::path history = folder_ / TransportHistory::kHistoryName;
  std::ifstream in(history, std::ios::binary);
  TransportBytes bytes;
  std::uint64_t records = 0;
  std::uint64_t firstAfter = 0;
  bool found = false;
  // All-zero records are passed over when looking for the first record at or after the file's
  // first event.
  while (in.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) {
    TransportFields r;
    fromBytes(bytes, r);
    if (!found && !allZero(bytes) && r.startTime >= first.time) {
      firstAfter = records;
      found = true;
    }
    ++records;
  }
  in.close();
  // With no such record the cut starts at the end, so at most 30 records of the tail go.
  if (!found) firstAfter = records;
  // E.g. 500 records, the first match at 420, a draw of 12: 408 are kept.
  const std::uint64_t keep =
      firstAfter - static_cast<std::uint64_t>(faults.between(
                       0, static_cast<std::int64_t>(std::min<std::uint64_t>(firstAfter, 30))));
  // keep never exceeds records, so the history only shrinks; when nothing is drawn and no record
  // matched it stays as it is.
  if (keep < records) fs::resize_file(history, keep * kTransportSize);
  lines_.push_back("(power cut: " + file.filename().string() + " from " + std::to_string(size) +
                   " to " + std::to_string(to) + " bytes, the history from " +
                   std::to_string(records) + " to " + std::to_string(std::min(keep, records)) +
                   " records)");
}

void Site::removeOlderThan(int days) {
  readBack(false);
  // The site's own time in days, true time plus the clock's offset, less the age in days.
  const double before = clock_.trueNow() + clock_.offset() - days;
  int recordings = 0;
  int eventFiles = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder_ / canrecord::kFolder, ec)) {
    const std::optional<double> hour = hourFromRecordingPath(entry.path().string());
    // A recording goes only when its whole hour ended by the limit: a recording of 10:00 needs the
    // limit at 11:00 or later.
    if (entry.is_regular_file(ec) && hour && *hour + 1.0 / 24 <= before) {
      recordings += fs::remove(entry.path(), ec) ? 1 : 0;
    }
  }
  // "Vyr20Events" + YYYYMM + ".kvd": a month that ended before.
  for (const auto& entry : fs::directory_iterator(folder_ / "Event-Data", ec)) {
    const std::string name = entry.path().filename().string();
    int year = 0;
    int month = 0;
    if (!entry.is_regular_file(ec) ||
        std::sscanf(name.c_str(), "Vyr20Events%4d%2d.kvd", &year, &month) != 2) {
      continue;
    }
    // The first day of the following month, December rolling over to January of the next year; the
    // file goes once that day is reached.
    const std::optional<double> next =
        encodeDateTime({month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1, 1, 0, 0, 0, 0});
    if (next && *next <= before) eventFiles += fs::remove(entry.path(), ec) ? 1 : 0;
  }
  lines_.push_back("(removed by age: " + std::to_string(recordings) + " recordings, " +
                   std::to_string(eventFiles) + " event files)");
  // As after a cut: the removed recordings took their frames with them, and the ledger is told.
  frames_.forget();
  readBack(true);
}

// Stands for the disk catching up: each file's present size becomes what a later cut keeps.
void Site::sync() {
  synced_.clear();
  std::error_code ec;
  // Links of the previous sync are dropped, so only files present now can come back through
  // loseRenames.
  fs::remove_all(shadow_, ec);
  for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
    if (entry.is_regular_file() && !setAside(entry.path())) {
      synced_[entry.path()] = entry.file_size();
      // A second name for the file on the disk now: a rename over it later leaves this one.
      const fs::path link = shadow_ / fs::relative(entry.path(), folder_);
      fs::create_directories(link.parent_path(), ec);
      fs::create_hard_link(entry.path(), link, ec);
    }
  }
}

// For synced files whose path no longer names the inode synced there, because it was renamed over
// or moved away, half the time undoes that: removes the copy of the inode at its new place and
// links the synced file back to its path.
void Site::loseRenames(Rng& faults) {
  std::error_code ec;
  for (const auto& [path, size] : synced_) {
    const fs::path link = shadow_ / fs::relative(path, folder_);
    // Skipped when the shadow link is missing, or the path is still the very file sync saw.
    if (!fs::exists(link, ec) || (fs::exists(path, ec) && fs::equivalent(path, link, ec))) continue;
    if (faults.between(0, 1) == 0) continue;
    // The file was renamed over or moved away since the disk was last written: the rename is
    // lost, the file on the disk then is back, and a file moved away is not where it went.
    for (const auto& entry : fs::recursive_directory_iterator(folder_, ec)) {
      // The first other file that is the synced inode is taken as where it was moved to and
      // removed.
      if (entry.is_regular_file(ec) && entry.path() != path &&
          fs::equivalent(entry.path(), link, ec)) {
        fs::remove(entry.path(), ec);
        break;
      }
    }
    // Whatever now stands at the path, e.g. the file renamed over it, gives way to the synced
    // file.
    fs::remove(path, ec);
    fs::create_hard_link(link, path, ec);
    lines_.push_back("(power cut: the rename over or of " + path.filename().string() + " lost)");
  }
}

// Each round is 20 ms of true time; it returns whether either scan found records or events to work
// on.
bool Site::round() {
  passTo(trueNow() + 20 / 86400000.0);
  Server& s = *server_;
  ScanEngine::Step step;
  bool busy = false;
  do {
    // Steps are repeated while the engine says it stopped at a cap, so one round does all the work
    // there is.
    step = s.scan.ScanStep(s.restart, dir());
    busy = busy || step.records > 0;
  } while (step.capped);
  EventScanEngine::Turn turn;
  do {
    turn = s.events.ScanEvents(s.restart, dir());
    busy = busy || turn.events > 0;
    s.restart = false;
  } while (turn.capped);
  return busy;
}

// The wire bytes go to the front of the frame, so wire may be no longer than its buffer; the time
// stamp comes from the site's clock, which may be offset from true time.
std::optional<canmsg40_stuct> Site::record(const std::string& wire) {
  canmsg40_stuct f;
  std::memcpy(f.b.data(), wire.data(), wire.size());
  f.setRxtime(clock_.now());
  f.setController(7);
  f.setChecksum(calccanchecksum(f));
  // Either a failed write or a failed flush, e.g. on a full disk, makes the frame unrecorded.
  if (server_->recorder.Write(f) != 0 || server_->recorder.Flush() != 0) return std::nullopt;
  return f;
}

// Returns whether the frame was recorded; the simulation's controller uses that to note a shared
// carrier only for a recorded block.
bool Site::send(std::uint32_t tan, Ledger::Part part, const std::string& wire) {
  const std::optional<canmsg40_stuct> f = record(wire);
  // A recorded frame enters the ledger with its time and key under the present start count.
  if (f) {
    ledger_.sent(tan, part, f->rxtime(), frameKey(*f), starts_);
  } else if (part == Ledger::Part::Block || part == Ledger::Part::ClosedBlock) {
    // A transport whose block was not recorded: its later frames are its own, not those of an
    // earlier transport of its TAN.
    ledger_.sent(tan, part, clock_.now(), {}, starts_);
  }
  return f.has_value();
}

// Overwrites the history with records five minutes apart ending before `before`, each ten minutes
// long. E.g. three records end at before − 15, − 10 and − 5 minutes.
void Site::writeOlderHistory(int records, double before) {
  std::ofstream out(folder_ / TransportHistory::kHistoryName, std::ios::binary | std::ios::trunc);
  constexpr double kApart = 5.0 / 1440;
  for (int i = 0; i < records; ++i) {
    xtransport40 r;
    r.recNo = r.prevRec = static_cast<std::uint32_t>(i);
    // The older type in the top byte keeps these out of the ledger's check; the lower 24 bits run
    // from 1 to 0xFFFFFF.
    r.tan = (Ledger::kOlderType << 24) + static_cast<std::uint32_t>(i % 0xFFFFFF) + 1;
    r.startTime = r.eventTime = before - (records - i) * kApart;
    r.lastTime = r.startTime + 10.0 / 1440;
    r.eventPos = static_cast<std::uint32_t>(i % 8000);
    r.station = r.origin = 0x0301;
    r.carrierId = 0xFFFFFFFF;
    r.mark = -1;
    // One in a thousand never ended.
    r.flags = i % 1000 == 999 ? 0 : trflag::kClosed | trflag::kArrived;
    r.checksum = calctrchecksum(r);
    const TransportBytes bytes = toBytes(r);
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  if (!out.flush()) throw std::runtime_error("writing the history of years before");
}

// Frames the ledger does not follow; whether they were recorded does not matter.
void Site::sendOther(const std::string& wire) {
  (void)record(wire);
}

// File name and size of each recording; empty when the folder is missing.
std::map<std::string, std::uint64_t> Site::recordings() const {
  std::map<std::string, std::uint64_t> sizes;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder_ / canrecord::kFolder, ec)) {
    if (entry.is_regular_file()) sizes[entry.path().filename().string()] = entry.file_size();
  }
  return sizes;
}

// What the ledger finds lost is kept in lost_, so every later check reports it again.
void Site::readBack(bool cut) {
  const std::map<std::string, FramePlace> recorded = frames_.readBack(folder_ / canrecord::kFolder);
  for (std::string& line : ledger_.readBack(recorded, cut)) lost_.push_back(std::move(line));
}

// Recordings appear only in their own summary: the four newest by name, and in parentheses any of
// zero size or of a size that is not a multiple of 40 bytes.
std::vector<std::string> Site::state() const {
  std::vector<std::string> out;
  if (server_) {
    out.push_back("CAN scan state " + std::to_string(server_->scan.scanState()) + " at record " +
                  std::to_string(server_->scan.canPos()) +
                  (server_->scan.waiting() ? ", waiting" : "") + "; event scan state " +
                  std::to_string(server_->events.scanState()) + " at event " +
                  std::to_string(server_->events.scanPosition()));
  }
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), folder_).string();
    // Files under CAN-Data are left out of the list unless set aside as damaged.
    if (name.rfind("CAN-Data/", 0) == 0 && !setAside(entry.path())) continue;
    files.push_back(name + " " + std::to_string(entry.file_size()));
  }
  std::sort(files.begin(), files.end());
  const std::map<std::string, std::uint64_t> recorded = recordings();
  std::string newest;
  int shown = 0;
  for (auto it = recorded.rbegin(); it != recorded.rend() && shown < 4; ++it, ++shown) {
    newest += it->first + " " + std::to_string(it->second) + ", ";
  }
  for (const auto& [name, size] : recorded) {
    if (size % 40 != 0 || size == 0) newest += "(" + name + " " + std::to_string(size) + ") ";
  }
  out.push_back(std::to_string(recorded.size()) + " recordings, the newest " + newest + "; " + [&] {
    std::string all;
    for (const std::string& f : files) all += (all.empty() ? "" : ", ") + f;
    return all;
  }());
  return out;
}

// Lists the ledger's frames of the TAN, each event in the event files whose value1 is the TAN with
// its index in its file, and each history record of it.
std::vector<std::string> Site::explain(std::uint32_t tan) const {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", tan);
  std::vector<std::string> out{std::string("transport ") + hex + ": " + ledger_.frames(tan)};
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder_ / "Event-Data")) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    vyr4xevent_struct e;
    // The index counts whole events read from the start of that file, so it is the event's place
    // in the file.
    for (std::uint32_t i = 0; in.read(reinterpret_cast<char*>(&e), sizeof e); ++i) {
      if (e.value1 != tan) continue;
      const DateTimeParts t = decodeDateTime(e.time).value_or(DateTimeParts{});
      char line[160];
      std::snprintf(line, sizeof line,
                    "  event code %u in %s at %u, %04d-%02d-%02d %02d:%02d:%02d, "
                    "values %u %u",
                    e.code, file.filename().c_str(), i, t.year, t.month, t.day, t.hour, t.minute,
                    t.second, e.value2, e.value3);
      out.emplace_back(line);
    }
  }
  const auto records = test::HistoryByTan(dir());
  const auto [first, last] = records.equal_range(tan);
  for (auto it = first; it != last; ++it) {
    out.push_back("  record " + std::to_string(it->second.recNo) + " flags " +
                  std::to_string(it->second.flags) + " event " +
                  std::to_string(it->second.eventPos));
  }
  return out;
}

// Runs rounds until a check finds nothing, or the site's time allowed runs out and the last
// check's findings are returned.
std::vector<std::string> Site::settle(int bound) {
  // The check: lost frames, the ledger against the history, lines said twice since the last start,
  // and loss lines against the hours for which a recording exists.
  const auto wrong = [this] {
    readBack(false);
    std::vector<std::string> all = lost_;
    for (std::string& line : ledger_.check(historyByTan(folder_))) {
      all.push_back(std::move(line));
    }
    const std::vector<std::string> run(lines_.begin() + static_cast<std::ptrdiff_t>(runBegan_),
                                       lines_.end());
    for (std::string& line : saidTwice(run)) all.push_back(std::move(line));
    std::set<std::int64_t> hours;
    for (const auto& [name, size] : recordings()) {
      if (const std::optional<double> hour = hourFromRecordingPath(name)) {
        hours.insert(hourIndex(*hour));
      }
    }
    for (std::string& line : checkLossLines(run, hours)) all.push_back(std::move(line));
    return all;
  };
  // The site's time the scanners have: the bound's rounds of 20 ms, where a round that took
  // longer takes its own time, and a start its own.
  const double allowed = bound * 0.020;
  // The time of starts since the last settle is spent first and then reset, so it is charged once.
  double spent = startSeconds_;
  const double starts = startSeconds_;
  startSeconds_ = 0;
  int quiet = 0;
  // E.g. a bound of 6000 allows 120 s; after a 2 s start about 5900 rounds of under 20 ms each
  // remain.
  for (int i = 0; spent <= allowed; ++i) {
    const auto began = std::chrono::steady_clock::now();
    quiet = round() ? 0 : quiet + 1;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    // A round counts at least 20 ms, or its own time when it took longer.
    spent += std::max(0.020, took.count());
    // Checked after three idle rounds in a row and every 250 rounds; once the idle count passes
    // three it is not checked again on idleness until a busy round resets it.
    if ((quiet == 3 || i % 250 == 249) && wrong().empty()) return {};
  }
  std::vector<std::string> all = wrong();
  // The time-out note is added only when something is still wrong.
  if (!all.empty()) {
    all.push_back("the scanners did not catch up within " + std::to_string(bound * 20 / 1000) +
                  " s of the site's time (its starts took " + std::to_string(starts) + " s)");
  }
  return all;
}

}  // namespace vyr4::sim
