// Reads the hourly recording files of one base directory frame by frame, forwards and
// backwards, across files, while the gateway appends to the newest one. Owns the open file and
// the reader state: current name and path, the open file's hour, the last valid frame (time
// and head-record position), the invalid-read count, the skip step and the failure count.
//
// The folder is listed on demand; names other than "Vyr3xCAN" + 10 digits + ".CAN3" are not
// recordings, and the order of the recordings is their byte-wise name order.
//
// A file may hold frames received before its hour: while the clock stands behind the newest
// recording (stepped back across an hour or by years, or corrected after running ahead), the
// gateway goes on appending to that newest file, and a full file (canrecord::kMaxBytes) goes on
// in the next hour's. Such frames are valid; a frame received after its file's hour is not. The
// clock plays no part: a frame is judged by its file's name, so a reader whose clock stands
// behind the recordings reads them all, and no minimum date either (a clock reset to 2001 by a
// dead battery records frames of 2001 into the newest file, and they are read like any other):
// a recorded time is only taken to lie after kEarliestTime, before which no clock of the server
// stands. A file's data ends at canrecord::kMaxBytes (whole records whose 32-bit positions
// address them). Reading on (modes 1 and 3) continues in the file the last valid frame came from.
//
// A frame asked for by its position and time (mode 2 with a time, readRecorded) is that frame
// or none: a frame of another time at that position of its hour's file is not it. When it is
// not there, it is looked for at that position in the file named by the caller (the hour a
// block event names), in the file that held the last frame found elsewhere, in the newest
// recording (where the gateway appends while the clock stands behind it), and then once in
// every later file, taken from one listing of the folder per pass (`newPass`), each looked at
// through a descriptor kept for the pass (recording_probe.h) and read as a frame only when the
// record there is a head of that time. An hour whose frame no file held is not looked for in
// every file again in that pass (for good when its own file is gone).
//
// Thread: one instance per reading thread; no locks (the gateway appends without locking; a
// half-written record reads as invalid or as the end of the data and is retried).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lib/can/can_frame.h"
#include "lib/can/recording_file.h"
#include "lib/can/recording_format.h"
#include "lib/can/recording_probe.h"

namespace vyr4 {

enum class CanFindResult : int { Found = 0, NotFound = 1, NoFolder = 4 };
enum class CanOpenResult : int { Open = 0, CannotOpen = 3 };

// Results of readcan.
enum class CanReadResult : int {
  Ok = 0,                // a valid frame is in the buffer
  Failed = 1,            // no such file, cannot open, bad position or mode, no newest file
  End = 2,               // no further record (end of file, no previous or next file, too many
                         // invalid reads in a row)
  CannotOpenNewest = 3,  // mode 4
  NoFolder = 4,          // mode 4
  Failure = 5,           // the file failed while positioning or reading
  Invalid = 6,           // the record read is not a valid frame
  NewestTooShort = 13,   // mode 4: the newest file holds no whole record
};

// readcan modes.
namespace canread {
inline constexpr int kFirst = 0;     // first frame of the first file
inline constexpr int kPrevious = 1;  // frame before the last valid one
inline constexpr int kAt = 2;        // frame at a position of the file of a time (0: current path)
inline constexpr int kNext = 3;      // frame after the last valid one
inline constexpr int kNewest = 4;    // last frame of the newest file
inline constexpr int kLastOfHour = 5;
}  // namespace canread

class CanRecordingReader {
 public:
  CanRecordingReader();

  // Base directory whose folder "CAN-Data" holds the recordings, and the earliest plausible
  // reception time (0: kEarliestTime; recorded frames are not judged by a minimum date).
  void caninit(const std::filesystem::path& baseDir, double minTime);
  const std::filesystem::path& folder() const { return folder_; }

  CanFindResult findcan(double t, int mode);
  CanOpenResult opencanfilebyname(const std::filesystem::path& path);
  CanOpenResult opencanfilebytime(double t);
  void setcanfiletime(const std::string& path, double fallback);
  bool checkcanmsgtime(double t);
  CanReadResult readcan(canmsg40_stuct& frame, int mode, std::uint32_t position, double t);
  // Mode 2 for the frame of time `t` > 0 at `position`, looked for first in the recording of
  // the hour `fileHour` (a block event's value 2), then as readcan finds it. Failed (the
  // reader's state as it was) when no file holds it.
  CanReadResult readRecorded(canmsg40_stuct& frame, std::uint32_t position, double t,
                             std::optional<double> fileHour);
  // Mode 2 for the frame of time `t` at `position` of the recording of the hour `fileHour` and
  // of no other: the file a frame was read from holds it for good, or it is gone (a caller that
  // knows that file, as a block event names it, looks nowhere else). Failed (the reader's state
  // as it was) when that file does not hold it.
  CanReadResult readRecordedIn(canmsg40_stuct& frame, std::uint32_t position, double t,
                               double fileHour);

  const std::string& getcanfilename() const { return currentPath_; }
  const std::string& currentName() const { return currentName_; }
  std::uint32_t getpos() const { return lastPos_; }
  // The hour the open file is named after (after a valid read: the file holding that frame).
  double fileHour() const { return fileHour_; }
  double lastTime() const { return lastTime_; }
  void shutdown();

  // The open file (for the file-health check).
  RecordingFile& file() { return file_; }
  // Clears the last valid frame and the counters (a new scan).
  void resetState();
  // The next look into later files lists the folder again (once per pass of a reader that asks
  // for frames by position; caninit does it too), and an open file whose name now names another
  // file is let go.
  void newPass();
  // Bounds the look into every later file for the rest of the pass (a start that must not wait
  // on a year of recordings): at most `looks` files looked into in all, and none named after
  // `upTo` (when not empty: a caller that knows the frame was recorded before that file's).
  // `laterLooksCut` tells whether a look stopped at the budget, so a frame may have been missed.
  void limitLaterLooks(std::uint64_t looks) {
    laterLooksLeft_ = looks;
    laterLooksCut_ = false;
  }
  void lookLaterUpTo(const std::string& upTo) { laterUpTo_ = upTo; }
  bool laterLooksCut() const { return laterLooksCut_; }

  static constexpr int kMaxInvalidReads = 20;
  static constexpr int kMaxFailures = 10;
  // 1969-12-31 00:00: no clock of the server stands before 1970 (local time west of UTC: the
  // evening before). A recorded time before it is no reception time.
  static constexpr double kEarliestTime = 25568.0;

 private:
  // findcan mode 2 for the file `anchor` followed by mode 1 or 3, from one listing of the folder;
  // mode 3 of an anchor no longer listed (removed by age while it was read) gives the first file
  // named after it.
  enum class Beside { Found, NoAnchor, NoNeighbour };
  Beside findBeside(const std::string& anchor, int mode);
  // The file of the last valid frame: its name, and opening it.
  std::string lastName() const;
  bool openLast();
  // readcan without the look into other files.
  CanReadResult readFrame(canmsg40_stuct& frame, int mode, std::uint32_t p, double t);
  // Mode 2 with a time: exactly the frame of that time at `p`, in the file `hint` (when not
  // empty), its hour's file or another file (readElsewhere); Failed with the reader's state as
  // it was when none holds it.
  CanReadResult readOfTime(canmsg40_stuct& frame, std::uint32_t p, double t,
                           const std::string& hint);
  // The frame of exactly time `t` at `p` of a later file than its hour's (the file named
  // `tried` was looked into before); false when none holds it, with the reader's state as it
  // was.
  bool readElsewhere(canmsg40_stuct& frame, std::uint32_t p, double t, const std::string& tried);
  // Whether the record at `p` of `name` may be the head of the frame of time `t` (a look
  // through the probe), and then the frame read from there.
  bool readIfThere(const std::string& name, canmsg40_stuct& frame, std::uint32_t p, double t);
  // Where the reader stands (last valid frame, current file, counters), kept across a search.
  struct Standing {
    double lastTime;
    std::uint32_t lastPos;
    std::string lastPath, currentName, currentPath, skipPath;
    std::uint64_t skipAt;
    int invalidReads, failures, step;
  };
  Standing standing() const;
  void standAgain(const Standing& s);
  bool readAtIn(const std::string& name, canmsg40_stuct& frame, std::uint32_t p, double t);
  bool plausible(double t);
  bool openCurrent();
  bool openOfTime(double t);
  // The next recording after the open file, opened (mode 3 reading on across files).
  bool openNextFile();
  // Counts a failure; more than kMaxFailures close the open file.
  void countFailure();
  // Whether the open file holds a byte at `position` (its size is read again only when the
  // last known size says no).
  bool liesInFile(std::uint64_t position);
  CanReadResult currentSize(std::int64_t& size);
  // Reads the record at `position`; Failure counts a failure.
  CanReadResult readRecord(std::uint64_t position, std::uint8_t* dst);
  CanReadResult position(int mode, std::uint32_t p, double t, std::uint64_t& at);
  // The recordings of the pass's listing (listed at the first call of a pass), in name order.
  const std::vector<std::string>& listing();
  CanReadResult positionNext(std::uint64_t& at);
  // Whether the open file holds the head of the last valid frame at its place (a file made anew
  // under its name does not).
  bool holdsLastFrame();
  // Opens the file the open file's name names now when that is another (the open one removed
  // and a file made anew under its name); whether it did.
  bool reopenedUnderItsName();
  // Mode 3 stuck in a file after the last valid frame's: the record after skipAt_, or the
  // first record of the file after it.
  CanReadResult skipInLaterFile(std::uint64_t& at);
  // Moves `at` from a continuation record to the head of its frame, reading it into `frame`.
  CanReadResult findHead(int mode, canmsg40_stuct& frame, std::uint64_t& at);
  // Reads the continuation records of the head at `headAt`; Invalid when one is missing.
  CanReadResult assemble(canmsg40_stuct& frame, std::uint64_t headAt);

  std::filesystem::path folder_;
  std::string currentName_;
  std::string currentPath_;
  RecordingFile file_;
  double fileHour_ = 0;
  std::int64_t fileHourIndex_ = 0;
  // Hour index of the open file when it is the recording of that hour in the folder.
  std::int64_t openHourIndex_ = -1;
  std::uint64_t opens_ = 0;  // files opened as the reader's file
  double lastTime_ = 0;
  std::uint32_t lastPos_ = 0;
  // Path of the file the last valid frame was read from (empty: the file of its hour).
  std::string lastPath_;
  int invalidReads_ = 0;
  int step_ = 0;
  int failures_ = 0;
  // While stuck on invalid records in a later file than the last valid frame's: that file and
  // the position reached in it (cleared by a valid read).
  std::string skipPath_;
  std::uint64_t skipAt_ = 0;
  double minTime_ = 0;
  RecordAssembler assembler_;
  // The later file that held the last frame found outside its hour's file, and the hours whose
  // frame no file held: for good when their own file is missing (at most kMaxMissingHours
  // remembered, then they are looked for once more), for the pass when it is there.
  static constexpr std::size_t kMaxMissingHours = 4096;
  std::string behindName_;
  std::unordered_set<std::int64_t> missingHours_;
  // Hour index -> the last file its look went up to ("": every later file).
  std::unordered_map<std::int64_t, std::string> searchedHours_;
  std::string laterUpTo_;
  std::uint64_t laterLooksLeft_ = UINT64_MAX;
  bool laterLooksCut_ = false;
  // Whether the hour was looked for in every later file up to `upTo` in this pass.
  bool searchedUpTo(std::int64_t hour, const std::string& upTo) const;
  // Remembers that the hour `hour` (own file `own`) was looked for up to laterUpTo_ in vain.
  void rememberSearched(std::int64_t hour, const std::string& own,
                        const std::vector<std::string>& names);
  // The recordings of the folder in name order, listed once per pass.
  std::vector<std::string> listed_;
  bool laterListed_ = false;
  // The later files looked into during the pass.
  RecordingProbe probe_;
};

}  // namespace vyr4
