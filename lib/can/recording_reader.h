// Reads the hourly recording files of one base directory frame by frame, forwards and
// backwards, across files, while the gateway appends to the newest one. Owns the open file and
// the reader state: current name and path, the open file's hour, the last valid frame (time
// and head-record position), the invalid-read count, the skip step and the failure count.
//
// The folder is listed on demand; names other than "Vyr3xCAN" + 10 digits + ".CAN3" are not
// recordings, and the order of the recordings is their byte-wise name order.
//
// A file may hold frames received before its hour: while the clock stands behind the newest
// recording (stepped back across an hour, or corrected after running ahead), the gateway goes on
// appending to that newest file, and a full file (canrecord::kMaxBytes) goes on in the next
// hour's. Such frames are valid; a frame received after its file's hour is not. The clock
// plays no part: a frame is judged by its file's name, so a reader whose clock stands behind
// the recordings reads them all. A file's data ends at canrecord::kMaxBytes (whole records
// whose 32-bit positions address them). Reading on (modes 1 and 3) continues in the file the last
// valid frame came from, and a frame asked for by its position and time (mode 2 with a time) that
// is not at that position of its hour's file is looked for at that position in the later files,
// taken from one listing of the folder per pass (`newPass`), each looked at through a
// descriptor kept for the pass (recording_probe.h) and read as a frame only when the record
// there is a head of that time.
//
// Thread: one instance per reading thread; no locks (the gateway appends without locking; a
// half-written record reads as invalid or as the end of the data and is retried).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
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
  // reception time (0: 2007-01-01).
  void caninit(const std::filesystem::path& baseDir, double minTime);
  const std::filesystem::path& folder() const { return folder_; }

  CanFindResult findcan(double t, int mode);
  CanOpenResult opencanfilebyname(const std::filesystem::path& path);
  CanOpenResult opencanfilebytime(double t);
  void setcanfiletime(const std::string& path, double fallback);
  bool checkcanmsgtime(double t);
  CanReadResult readcan(canmsg40_stuct& frame, int mode, std::uint32_t position, double t);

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
  // for frames by position; caninit does it too).
  void newPass() {
    laterListed_ = false;
    probe_.clear();
  }

  static constexpr int kMaxInvalidReads = 20;
  static constexpr int kMaxFailures = 10;
  // Later files looked at for a frame that is not in its hour's file (a week of hours).
  static constexpr std::size_t kMaxLaterFiles = 168;

 private:
  // findcan mode 2 for the file `anchor` followed by mode 1 or 3, from one listing of the folder.
  enum class Beside { Found, NoAnchor, NoNeighbour };
  Beside findBeside(const std::string& anchor, int mode);
  // The file of the last valid frame: its name, and opening it.
  std::string lastName() const;
  bool openLast();
  // readcan without the look into later files.
  CanReadResult readFrame(canmsg40_stuct& frame, int mode, std::uint32_t p, double t);
  // Mode 2 with a time whose frame is not at `p` of its hour's file: the frame of exactly that
  // time at `p` of a later file (the one found for that hour before first); false when none
  // holds it, with the reader's state as it was.
  bool readInLaterFile(canmsg40_stuct& frame, std::uint32_t p, double t);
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
  // The later files of the pass's listing after `own`, at most kMaxLaterFiles.
  std::vector<std::string> laterFiles(const std::string& own);
  CanReadResult positionNext(std::uint64_t& at);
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
  // The later file that held a frame of the hour `behindHour_`, and the hours whose file is
  // missing and whose frame no later file held (each looked for once; at most
  // kMaxMissingHours remembered, then they are looked for once more).
  static constexpr std::size_t kMaxMissingHours = 4096;
  std::int64_t behindHour_ = -1;
  std::string behindName_;
  std::unordered_set<std::int64_t> missingHours_;
  // The recordings of the folder in name order, listed once per pass.
  std::vector<std::string> listed_;
  bool laterListed_ = false;
  // The later files looked into during the pass.
  RecordingProbe probe_;
};

}  // namespace vyr4
