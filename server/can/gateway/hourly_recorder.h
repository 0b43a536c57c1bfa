// HourlyRecorder: the gateway's recording file, "CAN-Data/Vyr3xCAN<YYYYMMDDHH>.CAN3" of the
// hour of each frame's reception time. Owns the open file and the records of the current
// burst; `Flush` hands them to the file in one write, so readers see every frame of a burst
// as soon as the burst ends. A write that fails is cut back to the last whole record and the
// file is reopened at the next frame; a file that cannot be opened is tried again at the next
// frame. A file opened with a torn last frame (a power cut the start could not repair: a torn
// record, or a head without all its continuation records) is cut back to its last whole frame
// first, and that is said. Either failure is said once ("CAN-File Error", the file and the system's reason) in
// the log and on the operator lines, and once more, with the number of frames not recorded,
// when a burst reaches the file again; later hours' files failing for the same reason meanwhile
// are not said again. A frame whose hour's file is named before the newest
// recording goes into the newest one (recording_names.h); a frame that would take a file past
// the most its 32-bit positions address goes, after the burst so far, into the file of the
// hour after it. When the clock comes to stand behind the hour of the newest recorded data,
// that is said once, with the clock's time and that hour, and once when it no longer does; so
// is a clock that stands before 2007-01-01 (reset by a dead battery): its frames are recorded
// and derived all the same (the readers judge them by their files, not by a minimum date).
//
// Thread: one owner thread (the sinks are called on it, under the gateway lock).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "lib/time/datetime.h"
#include "server/can/gateway/byte_buffer.h"
#include "server/can/gateway/gateway_ports.h"
#include "server/can/gateway/recording_names.h"
#include "server/core/main/failure_report.h"

namespace vyr4 {

class HourlyRecorder final : public FrameRecorder {
 public:
  explicit HourlyRecorder(ReportSinks sinks) : report_(std::move(sinks)) {}
  ~HourlyRecorder() override;
  HourlyRecorder(const HourlyRecorder&) = delete;
  HourlyRecorder& operator=(const HourlyRecorder&) = delete;

  void SetFolder(const std::filesystem::path& customerDir) override;
  int Write(const canmsg40_stuct& frame) override;
  int Flush() override;
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  // The name the open file was opened under ("none" when closed).
  const std::string& FileName() const { return name_; }

 private:
  static constexpr std::size_t kFlushAt = 1 << 20;
  bool Open(const std::string& name);
  // Cuts a torn last frame off the file just opened, so that frames go on behind whole frames on
  // the grid of whole records; false (said, the file closed) when it cannot be cut.
  bool OnTheGrid(const std::string& name);
  void Append(const canmsg40_stuct& frame);
  // Makes room for `bytes` more: a file they would take past canrecord::kMaxBytes is left for
  // the file of the hour after it. False when no file takes them.
  bool Room(std::size_t bytes);
  // Says when the clock comes to stand behind the newest recorded data, and when no longer.
  void NoteClock(double rxtime);
  // Says when the clock comes to stand before kEarliestClock, and when no longer.
  void NoteEarlyClock(double rxtime);

  // Says a failure of the file `name` with the system's reason `error`.
  void Failed(const std::string& name, int error);

  FailureReport report_;
  static constexpr double kEarliestClock = kEarliestPlausibleDate;
  int failedWith_ = 0;             // the reason of the failure said
  bool clockBehind_ = false;       // said that the clock stands behind the newest data
  bool clockEarly_ = false;        // said that the clock stands before kEarliestClock
  std::uint64_t unrecorded_ = 0;   // frames lost since the failure said last
  std::size_t pendingFrames_ = 0;  // frames of the burst
  std::filesystem::path folder_;
  int fd_ = -1;
  std::string name_ = "none";
  std::uint64_t committed_ = 0;  // bytes of whole records in the file
  ByteBuffer pending_;           // records of the burst: the first pendingBytes_
  std::size_t pendingBytes_ = 0;
  double nameTime_ = -1;  // the reception time whose file name is nameOfTime_
  std::string nameOfTime_;
  RecordingNames names_;
};

}  // namespace vyr4
