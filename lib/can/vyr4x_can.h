// TVyr4xCAN: the CAN component. Cuts a received CAN stream into frames (its 128 KiB ring),
// computes and compares frames, and reads, checks and repairs the hourly recording files.
// A base class with its own ring and reader state per instance: the hub client component and
// the history store derive from it.
//
// A facade: the logic lives in lib/can/can_stream.* (stream codec), can_frame.* (frame,
// checksum, comparisons), recording_format.* (file names and records), recording_reader.*
// (readcan), recording_health.* (canfilehealth) and record_writer.* (record files).
//
// Thread: an instance belongs to one thread; it takes no locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "lib/basic/vyr4x_basic.h"
#include "lib/can/can_frame.h"
#include "lib/can/can_stream.h"
#include "lib/can/record_writer.h"
#include "lib/can/recording_format.h"
#include "lib/can/recording_health.h"
#include "lib/can/recording_reader.h"
#include "lib/time/clock.h"

namespace vyr4 {

enum class CanWriteResult : int { Written = 0, NoRepairFile = 5 };

class TVyr4xCAN : public TVyr4xBasic {
 public:
  // `clock` stamps received frames; it becomes the basic component's clock too (recorded
  // frames are judged by their files' names, not by the clock).
  explicit TVyr4xCAN(const Clock& clock = systemClock());
  ~TVyr4xCAN() override;

  // --- stream codec ---
  // Appends received bytes; RingFull (100) when they do not fit, else the head frame's state.
  CanInResult rawcanin(std::string_view bytes) { return ring_.rawcanin(bytes); }
  CanInResult rawcanin(std::span<const std::uint8_t> bytes) { return ring_.rawcanin(bytes); }
  CanInResult checketherin(std::size_t held) { return ring_.checketherin(held); }
  // Takes the head frame, stamped with the clock's now (see CanStreamRing::canrecdata).
  CanInResult canrecdata(canmsg40_stuct& frame) { return ring_.canrecdata(frame, clock_.now()); }
  std::uint8_t ethchecksum() const { return ring_.ethchecksum(); }
  void resetin() { ring_.resetin(); }
  std::size_t calcsize() const { return ring_.calcsize(); }
  std::size_t freeSpace() const { return ring_.freeSpace(); }

  // --- frames ---
  std::uint8_t calccanchecksum(const canmsg40_stuct& frame) const {
    return vyr4::calccanchecksum(frame);
  }
  std::uint16_t VglMSG(const canmsg40_stuct& a, const canmsg40_stuct& b) const {
    return vyr4::VglMSG(a, b);
  }
  std::uint16_t shortcompare(const can3short& a, const can3short& b) const {
    return vyr4::shortcompare(a, b);
  }

  // --- recording files ---
  // Base directory (the customer directory) whose folder "CAN-Data" holds the recordings, and
  // the minimum plausible time (setminzeit; 0: 2007-01-01). Recorded frames are not judged by
  // that default: a frame recorded while the clock stood before 2007 is read like any other
  // (recording_reader.h); a minimum other than 0 applies to them too.
  // A directory as text (getcustomerdir) converts to the path directly.
  void caninit(const std::filesystem::path& baseDir, double minTime);
  std::string candbname(double t) const { return vyr4::candbname(t); }
  const std::string& getcanfilename() const { return reader_.getcanfilename(); }
  // The folder "CAN-Data" of the base directory.
  const std::filesystem::path& recordingFolder() const { return reader_.folder(); }
  CanFindResult findcan(double t, int mode) { return reader_.findcan(t, mode); }
  CanOpenResult opencanfilebyname(const std::filesystem::path& path) {
    return reader_.opencanfilebyname(path);
  }
  CanOpenResult opencanfilebytime(double t) { return reader_.opencanfilebytime(t); }
  void setcanfiletime(const std::string& path, double fallback) {
    reader_.setcanfiletime(path, fallback);
  }
  bool checkcanmsgtime(double t) { return reader_.checkcanmsgtime(t); }
  // Reads one frame (modes in canread::, results in CanReadResult).
  CanReadResult readcan(canmsg40_stuct& frame, int mode, std::uint32_t position, double t) {
    return reader_.readcan(frame, mode, position, t);
  }
  // The frame of time `t` at `position`, first looked for in the recording of `fileHour` (the
  // hour a block event names); Failed when no recording holds it.
  CanReadResult readRecorded(canmsg40_stuct& frame, std::uint32_t position, double t,
                             std::optional<double> fileHour) {
    return reader_.readRecorded(frame, position, t, fileHour);
  }
  // The frame of time `t` at `position` of the recording of `fileHour` only; Failed when that
  // recording does not hold it.
  CanReadResult readRecordedIn(canmsg40_stuct& frame, std::uint32_t position, double t,
                               double fileHour) {
    return reader_.readRecordedIn(frame, position, t, fileHour);
  }
  std::uint32_t getpos() const { return reader_.getpos(); }
  // The hour of the recording file the last frame was read from.
  double canfilehour() const { return reader_.fileHour(); }
  void shutdown() { reader_.shutdown(); }
  // The next frame asked for by position that is not at its place lists the recordings again
  // (once per pass of the caller).
  void newRecordingPass() { reader_.newPass(); }
  // Bounds the look into later recordings for the rest of the pass (CanRecordingReader).
  void limitLaterLooks(std::uint64_t looks) { reader_.limitLaterLooks(looks); }
  void lookLaterUpTo(const std::string& upTo) { reader_.lookLaterUpTo(upTo); }
  bool laterLooksCut() const { return reader_.laterLooksCut(); }
  // Checks and, when damaged, repairs the newest recording file.
  CanHealthResult canfilehealth();
  // Appends a frame to the repair file (open only during canfilehealth).
  CanWriteResult CANschreiben(const canmsg40_stuct& frame);

  // How long canfilehealth waits between attempts to open the newest file (tests).
  void setHealthOptions(CanHealthOptions options) { healthOptions_ = std::move(options); }
  // Hears each repair of canfilehealth and what it dropped, and each file it cannot repair.
  void setHealthReport(HealthReport report) { healthReport_ = std::move(report); }

 private:
  const Clock& clock_;
  CanStreamRing ring_;
  CanRecordingReader reader_;
  RecordWriter repair_;
  CanHealthOptions healthOptions_;
  HealthReport healthReport_;
};

}  // namespace vyr4
