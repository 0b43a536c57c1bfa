// The monthly device-event files of one data directory ("Event-Data/Vyr20EventsYYYYMM.kvd",
// 24-byte records, event k at byte 24·k): appending, reading by position, forwards and
// backwards across the months, the folder search, the event count and the health check of
// the newest file.
//
// Appends are collected and handed to the file in one write by `flushevents` (and before
// every read, a change of file and `closeall`), after the torn end of a failed earlier write
// is cut off, so records stay on the 24-byte grid. What a failed write did not store stays
// collected, in order, for the next flush: nothing is lost and nothing written twice. While
// the collection cannot be written, no event of another file and none beyond a full
// collection is taken (`writeevent` gives 1), and `closeall` drops what is left. An event goes
// into the file of its month, unless that file is named before the newest event file: readers
// follow the files in name order, so while the clock stands behind the newest file (stepped
// back across a month's end, or put right after running ahead) events go on into that one,
// with their own times. The last event (readevent mode 4) comes from the newest file holding a
// whole record. Reads go through a block of whole records read ahead; the file's size is
// measured again when the block is used up, and a reader at the end of its file reopens the
// path when a repair put another file there.
//
// Results: readevent 0 read, 1 no event, 2 no earlier or later file; findevent 0, 1 not
// found, 4 no folder; openreadevent, openwriteevent, writeevent (1: the event was not taken)
// and flushevents (1: collected events are not all on file) 0 or 1;
// eventfilehealth 0, 3 (cannot be opened or read) or 5 (no file, no repair file).
// Thread: one instance per thread; no locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/can/health_report.h"
#include "lib/history/data_file.h"
#include "lib/history/event_record.h"
#include "lib/time/clock.h"
#include "platform/fs/keep_original.h"

namespace vyr4 {

// readevent modes.
namespace evread {
inline constexpr int kFirst = 0;
inline constexpr int kPrevious = 1;
inline constexpr int kAt = 2;
inline constexpr int kNext = 3;
inline constexpr int kLast = 4;
}  // namespace evread

// findevent modes.
namespace evfind {
inline constexpr int kFirst = 0;
inline constexpr int kBefore = 1;
inline constexpr int kOfTime = 2;
inline constexpr int kAfter = 3;
inline constexpr int kLast = 4;
}  // namespace evfind

class EventFiles {
 public:
  // Events collected before a write of their own.
  static constexpr std::size_t kMaxPending = 8192;
  // Events read ahead per system call.
  static constexpr std::size_t kBlockEvents = 4096;

  explicit EventFiles(const Clock& clock);
  ~EventFiles();
  EventFiles(const EventFiles&) = delete;
  EventFiles& operator=(const EventFiles&) = delete;

  // The data directory (ending with a path separator); another one closes the files and
  // forgets the last event read.
  void setDirectory(const std::string& directory);
  void closeall();

  std::string eventdbname(double t) const { return vyr4::eventdbname(t, clock_.now()); }
  int openwriteevent(double t);
  int writeevent(vyr4xevent_struct event);
  int flushevents();
  // "<path>: <the system's reason>" of the last failed open or write of the event being
  // appended (empty once a write succeeded).
  const std::string& writeError() const { return append_.lastError(); }
  int openreadevent(double t, const std::string& name);
  int readevent(vyr4xevent_struct& event, int mode, std::uint32_t& position, double t,
                const std::string& name);
  int findevent(double t, int mode, std::string& name);
  // The first whole event of the first file named `name` or after it (of the first file when
  // `name` is empty), as readevent mode 0 reads it: a file without a whole event, a damaged
  // record and a torn end are stepped over once a later file exists. 0, 1 none (yet), 2 no
  // such file.
  int readFirstFrom(vyr4xevent_struct& event, std::uint32_t& position, const std::string& name);
  std::uint32_t geteventcount(double from, double to);
  int eventfilehealth();  // event_health.cpp

  // Event files named after a later month than both that of two days from now and that of
  // `newestData` (the newest recorded data the events come from): no event goes there, and a
  // reader that crossed into one by name would wait there for good. Each is moved whole into
  // "Event-Data/damaged" (at start, by the file-health run; event_strays.cpp). A clock that
  // stands behind the recorded data sets nothing aside.
  struct SetAside {
    std::string path;
    std::uint64_t events = 0;  // whole records it held
    bool moved = false;        // false: it could not be moved and stays where it is
  };
  std::vector<SetAside> setAsideLaterFiles(double newestData);
  // Moves every event file named after `name` whole into "Event-Data/damaged", as above
  // (event_strays.cpp).
  std::vector<SetAside> setAsideFilesAfter(const std::string& name);
  // Moves the event file `name` whole into "Event-Data/damaged" (event_strays.cpp).
  SetAside setAsideFile(const std::string& name) { return setAside(name); }
  // The event files of the folder in name order (none when it cannot be listed).
  std::vector<std::string> fileNames() const;
  // The last whole event of the file `name`, damaged records stepped over: 0, 1 none.
  int readLastOf(const std::string& name, vyr4xevent_struct& event, std::uint32_t& position);

  // The name of the file that holds the event of time `t` at `index` (event_locate.cpp): the
  // file of its month when its event at `index` has exactly that time, else the first later
  // file, else the newest earlier file that does (the clock plays no part); empty when no
  // file does.
  std::string locateEvent(double t, std::uint32_t index);
  // The name of the file the last event was read from (empty when none was read).
  std::string lastFileName() const;
  // The full path of an event file name.
  std::string pathOfName(const std::string& name) const { return pathOf(name).string(); }

  const vyr4xevent_struct& lastEvent() const { return lastEvent_; }
  std::uint32_t lastPosition() const { return lastPos_; }
  void setRepairObserver(ReplaceObserver observer) { repairObserver_ = std::move(observer); }
  // Hears each repair of eventfilehealth and what it dropped, and each file it cannot repair.
  void setHealthReport(HealthReport report) { healthReport_ = std::move(report); }
  // Hears each file a read goes past into a later one while its end is no whole record (torn)
  // or it holds none (empty): its path and size. Called each time a read steps over it.
  using StepObserver = std::function<void(const std::string& path, std::int64_t size)>;
  void setStepObserver(StepObserver observer) { stepObserver_ = std::move(observer); }

 private:
  enum class Slot { Ok, Bad, End, Error };

  std::filesystem::path pathOf(const std::string& name) const { return folder_ / name; }
  // The event files of the folder in name order; false when it cannot be listed.
  bool listing(std::vector<std::string>& names) const;
  // The month whose file takes an event of time `t`: its own, or the newest file's when that
  // is named after it.
  EventMonth appendMonth(double t, double now);
  // The newest plausible file name: that of the month two days from now.
  std::string newestPlausibleName() const;
  bool holdsEvent(const std::string& name, double t, std::uint32_t index);
  // The file before (-1) or after (+1) `path`: 0, 1 when `path` is not in the list (or the
  // folder cannot be listed), 2 when there is none.
  int neighbour(const std::string& path, int direction, std::string& found);
  Slot readSlot(std::uint64_t index, const std::uint8_t*& bytes);
  void dropBlock() { blockCount_ = 0; }
  int take(vyr4xevent_struct& event, std::uint64_t index, std::uint32_t& position);
  // Takes the record at `index` as the last event read; `position` := its index.
  void accept(vyr4xevent_struct& event, const std::uint8_t* bytes, std::uint64_t index,
              std::uint32_t& position);
  // Opens the file of the last event read for reading: 0 or 1.
  int openLastEventFile();
  std::int64_t readSize() const { return read_.size(); }
  // Moves the file `name` whole into "damaged".
  SetAside setAside(const std::string& name);
  // The last intact event of the open read file at or before `index`: 0, 1 none.
  int takeBackFrom(std::uint64_t index, vyr4xevent_struct& event, std::uint32_t& position);
  // The event after the last one read; when that one's file was removed since (by age), the first
  // whole event of the files named after it, and when it was made anew under its name, the first
  // of that file.
  int readNext(vyr4xevent_struct& event, std::uint32_t& position);
  // Whether the open read file holds the last event read at its position.
  bool holdsLastEvent() const;
  // The first whole event from `index` of the open read file on, across later files: a file
  // whose end is reached goes on into the next one once that exists (the writer appends to the
  // newest file only, so what an earlier file holds then is all it ever holds, a torn end too).
  int readOnFrom(std::uint64_t index, vyr4xevent_struct& event, std::uint32_t& position);
  int readPrevious(vyr4xevent_struct& event, std::uint32_t& position);
  // The last event of the newest file that holds a whole record.
  int readLast(vyr4xevent_struct& event, std::uint32_t& position);

  const Clock& clock_;
  std::string directory_;
  std::filesystem::path folder_;
  DataFile append_;
  // Times that name the open append file without a look at the clock: [from, until).
  double appendFrom_ = 0;
  double appendUntil_ = 0;
  // The newest event file, looked up when the append file is opened from closed.
  EventMonth newest_;
  bool newestKnown_ = false;
  std::string pending_;
  DataFile read_;
  std::vector<std::uint8_t> block_;
  std::uint64_t blockStart_ = 0;
  std::uint64_t blockCount_ = 0;
  std::string currentFile_;
  vyr4xevent_struct lastEvent_;
  std::uint32_t lastPos_ = 0;
  std::string lastPath_;
  // The read file was made anew under its name since the last event was read from it.
  bool readFromStart_ = false;
  ReplaceObserver repairObserver_;
  HealthReport healthReport_;
  StepObserver stepObserver_;
  // The file locateEvent found an event in last, other than the event's month's.
  std::string located_;
};

}  // namespace vyr4
