#include "server/can/gateway/hourly_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "lib/basic/time_texts.h"
#include "lib/can/recording_format.h"
#include "lib/can/recording_tail.h"
#include "lib/text/convert.h"

namespace vyr4 {

HourlyRecorder::~HourlyRecorder() {
  Flush();
  Close();
}

void HourlyRecorder::SetFolder(const std::filesystem::path& customerDir) {
  const std::filesystem::path folder = customerDir / "CAN-Data";
  names_.SetFolder(folder);  // the file-health run may have set the newest recording aside
  nameTime_ = -1;
  if (folder == folder_) return;
  Flush();
  Close();
  folder_ = folder;
}

bool HourlyRecorder::Open(const std::string& name) {
  std::error_code ignored;
  std::filesystem::create_directories(folder_, ignored);
  const std::filesystem::path path = folder_ / name;
  // Read as well: the tail a power cut left is looked at before frames go on behind it.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    Failed(name, errno);
    return false;
  }
  struct stat st {};
  committed_ = ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (!OnTheGrid(name)) return false;
  name_ = name;
  return true;
}

bool HourlyRecorder::OnTheGrid(const std::string& name) {
  // A power cut tore the file's last frame and the start could not repair it (a full disk):
  // frames appended behind a torn record would lie off the grid of 40-byte records, where no
  // reader finds them, and behind a head whose continuation records are missing a repair would
  // keep nothing after it. The torn frame is cut off. When its records cannot be read, at least
  // a torn record is.
  const std::uint64_t whole =
      wholeFramesEnd(fd_, committed_)
          .value_or(committed_ / canrecord::kRecordSize * canrecord::kRecordSize);
  if (whole == committed_) return true;
  if (::ftruncate(fd_, static_cast<off_t>(whole)) != 0) {
    Failed(name, errno);
    ::close(fd_);
    fd_ = -1;
    committed_ = 0;
    return false;
  }
  report_.Say(u"CAN-File: " + utf2uni((folder_ / name).string()) + u" ended in a torn frame (" +
              utf2uni(std::to_string(committed_)) + u" bytes): cut back to its last whole frame (" +
              utf2uni(std::to_string(whole)) + u" bytes)");
  committed_ = whole;
  return true;
}

int HourlyRecorder::Write(const canmsg40_stuct& frame) {
  // The frames of a burst share their reception time: the name is worked out, and the open
  // file's checked against it, once for them. A file opened since was opened under that name.
  const double time = frame.rxtime();
  if (time != nameTime_) {
    nameTime_ = time;
    nameOfTime_ = names_.NameFor(time);
    NoteClock(time);
    if (fd_ >= 0 && nameOfTime_ != name_) {
      Flush();
      Close();
    }
  }
  if ((fd_ < 0 && (folder_.empty() || !Open(nameOfTime_))) || !Room(recordBytes(frame))) {
    ++unrecorded_;
    return 3;
  }
  Append(frame);
  if (pendingBytes_ >= kFlushAt) return Flush();
  return 0;
}

bool HourlyRecorder::Room(std::size_t bytes) {
  while (committed_ + pendingBytes_ + bytes > canrecord::kMaxBytes) {
    const std::string next = names_.After(name_);
    if (next == name_) return false;
    Flush();
    Close();
    nameOfTime_ = next;
    if (!Open(next)) return false;
  }
  return true;
}

void HourlyRecorder::NoteClock(double rxtime) {
  NoteEarlyClock(rxtime);
  if (names_.ClockBehind() == clockBehind_) return;
  clockBehind_ = !clockBehind_;
  const std::u16string clock = u"CAN-File: the clock (" + logTimeText(rxtime) + u")";
  if (clockBehind_) {
    report_.Say(clock + u" stands behind the newest recorded data (the hour from " +
                logTimeText(names_.NewestDataHour()) + u"): frames go on into " +
                utf2uni((folder_ / nameOfTime_).string()) + u" until the clock reaches that hour");
  } else {
    report_.Say(clock + u" no longer stands behind the newest recorded data; frames go into " +
                utf2uni((folder_ / nameOfTime_).string()));
  }
}

void HourlyRecorder::NoteEarlyClock(double rxtime) {
  const bool early = rxtime < kEarliestClock;
  if (early == clockEarly_) return;
  clockEarly_ = early;
  const std::u16string clock = u"CAN-File: the clock (" + logTimeText(rxtime) + u")";
  if (early) {
    report_.Say(clock + u" stands before " + logTimeText(kEarliestClock) +
                u" (a real-time clock whose battery ran down?): frames are recorded with its "
                u"times into " +
                utf2uni((folder_ / nameOfTime_).string()) +
                u" and derived in the order they arrive; set the clock right");
  } else {
    report_.Say(clock + u" no longer stands before " + logTimeText(kEarliestClock) +
                u"; frames go into " + utf2uni((folder_ / nameOfTime_).string()));
  }
}

void HourlyRecorder::Append(const canmsg40_stuct& frame) {
  pending_.Reserve(pendingBytes_ + recordBytes(frame), pendingBytes_);
  pendingBytes_ += encodeRecords(frame, pending_.data() + pendingBytes_);
  ++pendingFrames_;
}

void HourlyRecorder::Failed(const std::string& name, int error) {
  // The failure is its reason: the next hour's file failing the same way while it lasts (a disk
  // that stays full) is no new failure to say.
  if (report_.failing() && error == failedWith_) return;
  failedWith_ = error;
  report_.Failed(u"CAN-File Error: " + utf2uni((folder_ / name).string()) + u": " +
                 utf2uni(std::strerror(error)) +
                 u"; frames are not recorded until it can be written");
}

int HourlyRecorder::Flush() {
  if (pendingBytes_ == 0) return 0;
  const std::size_t size = pendingBytes_;
  const std::size_t frames = pendingFrames_;
  pendingBytes_ = 0;
  pendingFrames_ = 0;
  if (fd_ < 0) {
    unrecorded_ += frames;
    return 3;
  }
  std::size_t done = 0;
  int error = ENOSPC;  // a write that takes nothing without a reason: the disk is full
  while (done < size) {
    const ssize_t n = ::write(fd_, pending_.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool whole = done == size;
  if (whole) {
    committed_ += done;
    if (report_.failing()) {
      report_.Succeeded(u"CAN-File written again: " + utf2uni((folder_ / name_).string()) + u"; " +
                        utf2uni(std::to_string(unrecorded_)) + u" frames were not recorded");
    }
    unrecorded_ = 0;
    return 0;
  }
  unrecorded_ += frames;
  Failed(name_, error);
  // A part of the burst reached the file: cut it back so later records stay on the grid.
  if (::ftruncate(fd_, static_cast<off_t>(committed_)) != 0) {
    // The file keeps a partial record; the health check repairs it.
  }
  Close();
  return 3;
}

void HourlyRecorder::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  name_ = "none";
  committed_ = 0;
}

}  // namespace vyr4
