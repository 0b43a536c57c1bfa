// Which hourly recording file the gateway appends a frame to. Normally the file of the frame's
// reception hour; but the readers (CAN scanner, event scanner) follow the files in name order,
// so the gateway never appends to a file named before the newest recording: while the clock
// stands behind it (stepped back across an hour, or corrected after running ahead) the frames
// go on into the newest file, with their own reception times. The newest recording is taken
// from the folder when a folder is set, then from the names handed out.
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

 private:
  std::filesystem::path folder_;
  std::string newest_;
  bool newestKnown_ = false;
};

}  // namespace vyr4
