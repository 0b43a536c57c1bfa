// What the recording files hold, read back from them: every whole frame, known by its bytes from
// its flags on (its reception time among them), with the file and the record it stands at. The
// account of the simulation rests on this, not on what the recorder says it wrote: a frame is
// held while a recording holds it whole. A file is read again only when its size or its time
// of change moved.
// Thread: the simulation's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lib/can/can_frame.h"

namespace vyr4::sim {

// Where a frame stands: the recording's name and the index of its head record.
struct FramePlace {
  std::string file;
  std::uint64_t record = 0;
};

// The bytes that tell a frame: from its flags (byte 4) to its end.
std::string frameKey(const canmsg40_stuct& frame);

class RecordedFrames {
 public:
  // Every whole frame of the recordings in `folder` (the CAN-Data folder), by its key.
  std::map<std::string, FramePlace> readBack(const std::filesystem::path& folder);
  // Forget what was read: the next read reads every file.
  void forget() { files_.clear(); }

 private:
  struct File {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type changed;
    std::vector<std::pair<std::string, std::uint64_t>> frames;
  };
  std::map<std::string, File> files_;
};

}  // namespace vyr4::sim
