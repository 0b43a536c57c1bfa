// Which hourly recording file the gateway appends a frame to. Normally the file of the frame's
// reception hour; but the readers (CAN scanner, event scanner) follow the files in name order,
// so the gateway never appends to a file named before the newest recording: while the clock
// stands behind it (stepped back across an hour, or corrected after running ahead) the frames
// go on into the newest file, with their own reception times. A full file (the most a 32-bit
// position addresses) goes on in the file of the hour after it, which every reader orders
// after it. The newest recording is taken from the folder when a folder is set, then from the
// names handed out.
//
// It also tells whether the clock stands behind the newest recorded data: the hour of a
// frame's reception before the hour of the newest data (the newest file's when the folder is
// set, then the latest hour named since; a full file going on in the next hour's file does not
// make it later).
// Thread: the gateway thread.
#pragma once

#include <filesystem>
#include <string>

namespace vyr4 {

class RecordingNames {
 public:
  // The folder "CAN-Data"; its newest recording is looked up again at the next NameFor.
  void SetFolder(const std::filesystem::path& folder);
  // The file name for a frame received at `rxtime`.
  std::string NameFor(double rxtime);
  // The file `full` holds as much as its positions address: the name of the file after it.
  std::string After(const std::string& full);
  // Whether the time last given to NameFor lies before the hour of the newest recorded data.
  bool ClockBehind() const { return behind_; }
  // The hour of the newest recorded data (as a date-time).
  double NewestDataHour() const;

 private:
  void LookUpNewest();

  std::filesystem::path folder_;
  std::string newest_;
  // The name of the hour of the newest recorded data (before newest_ after a full file).
  std::string newestData_;
  bool newestKnown_ = false;
  bool behind_ = false;
};

}  // namespace vyr4
