#include "lib/can/vyr4x_can.h"

namespace vyr4 {

TVyr4xCAN::TVyr4xCAN(const Clock& clock) : clock_(clock) {
  setClock(clock);
}

TVyr4xCAN::~TVyr4xCAN() = default;

void TVyr4xCAN::caninit(const std::filesystem::path& baseDir, double minTime) {
  setminzeit(minTime);
  // Recorded frames are judged by their files, not by the minimum date (recording_reader.h).
  reader_.caninit(baseDir, minTime);
}

CanHealthResult TVyr4xCAN::canfilehealth() {
  CanHealthOptions options = healthOptions_;
  if (!options.report) options.report = healthReport_;
  return checkNewestRecording(reader_, repair_, options);
}

CanWriteResult TVyr4xCAN::CANschreiben(const canmsg40_stuct& frame) {
  if (!repair_.isOpen() || !repair_.append(frame)) return CanWriteResult::NoRepairFile;
  return CanWriteResult::Written;
}

}  // namespace vyr4
