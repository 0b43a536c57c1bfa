// The hourly CAN recording file: its name and its 40-byte records.
//
// A file "Vyr3xCAN" + YYYYMMDDHH + ".CAN3" (local reception hour) has no header; it is a
// sequence of 40-byte records in order of reception. Every frame is one head record followed by
// as many continuation records as its length needs:
//   head record:          0-37 frame bytes 0-37 (byte 2 := 1)   38 controller   39 line
//   continuation record k: 0-1 u16 k (from 1)   2 0x80   3 no meaning   4-39 frame bytes
//                          38 + 36(k-1) .. 38 + 36k - 1
// Older files may hold heads of kind 0: frame bytes 0-39 and no extra bytes; their
// continuation records carry frame bytes from 40 on. Bytes beyond a frame's length carry no
// meaning.
//
// Free functions without state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/can/can_frame.h"

namespace vyr4 {

namespace canrecord {
inline constexpr std::size_t kRecordSize = 40;
inline constexpr std::size_t kHeadFrameBytes = 38;     // frame bytes in a head record of kind 1
inline constexpr std::size_t kOldHeadFrameBytes = 40;  // frame bytes in a head record of kind 0
inline constexpr std::size_t kOffsetController = 38;
inline constexpr std::size_t kOffsetLine = 39;
inline constexpr std::size_t kOffsetSequence = 0;
inline constexpr std::size_t kOffsetContinuationData = 4;
inline constexpr std::size_t kContinuationFrameBytes = 36;
inline constexpr std::uint8_t kKindOldHead = 0;
inline constexpr std::uint8_t kKindHead = 1;
inline constexpr std::uint8_t kKindContinuation = 0x80;

inline constexpr std::string_view kFolder = "CAN-Data";
inline constexpr std::string_view kNamePrefix = "Vyr3xCAN";
inline constexpr std::string_view kNameSuffix = ".CAN3";
inline constexpr std::size_t kNameDigits = 10;  // YYYYMMDDHH
inline constexpr std::size_t kNameLength = 23;
// The most bytes a recording holds, whole records below 2^32: positions in it are 32-bit
// (readers, event values), so a writer goes on in a later file before a record would reach past
// this, and readers take a file's data to end here.
inline constexpr std::uint64_t kMaxBytes = (std::uint64_t{1} << 32) / kRecordSize * kRecordSize;
}  // namespace canrecord

// Records that a frame of this length occupies: 1, plus ceil((length - 38) / 36) above 38.
std::size_t recordCount(std::size_t length);

// Continuation records that follow a head record of `kind` (kKindHead, or kKindOldHead for any
// other kind) of a frame of `length` bytes.
std::size_t continuationCount(std::uint8_t kind, std::size_t length);

// The bytes of the frame's records: recordCount of its stored length (at most 65533) * 40.
std::size_t recordBytes(const canmsg40_stuct& frame);
// Writes the frame's records (recordCount(length) * 40 bytes) to `out`; returns the bytes
// written. Bytes beyond the frame's length in the last record are 0. A frame longer than
// 65533 bytes is written with its first 65533 bytes.
std::size_t encodeRecords(const canmsg40_stuct& frame, std::uint8_t* out);
// The same, appended to a byte string.
void appendRecords(const canmsg40_stuct& frame, std::string& out);

// Puts a frame back together from its records. The head record is read into the frame's first
// 40 bytes; begin() takes its extra bytes and tells how many continuation records follow;
// every continuation record is then handed to add() in file order.
// Thread: one instance per reader.
class RecordAssembler {
 public:
  // False when the head's length cannot be held (above 65533); the frame is then not usable.
  bool begin(canmsg40_stuct& frame);
  // Continuation records still missing.
  std::size_t missing() const { return needed_ - taken_; }
  // Takes the next continuation record; false (nothing stored) unless it is a continuation
  // record carrying the expected sequence number.
  bool add(canmsg40_stuct& frame, const std::uint8_t* record);

 private:
  std::size_t base_ = 0;    // frame offset of the first continuation byte
  std::size_t length_ = 0;  // the frame's length
  std::size_t needed_ = 0;
  std::size_t taken_ = 0;
};

// Whether the head record in the frame (kind 0 or 1, now set to 0 by the caller) is a valid
// frame apart from its time: length at least 26 and checksum over its bytes 4 .. length-1.
bool recordedFrameIntact(const canmsg40_stuct& frame);

// File name of the hour of `t` ("Vyr3xCAN2022021715.CAN3"); the zero date when `t` has no
// calendar date.
std::string candbname(double t);
// Whether `name` has exactly the form "Vyr3xCAN" + 10 digits + ".CAN3".
bool isRecordingName(std::string_view name);
// The hour named by the 10 characters in front of the last 5 of a path ("...2022021715.CAN3"):
// year (unreadable: 2007), month (1), day (1), hour (0), read with the integer-text rule;
// nullopt when they form no valid date and hour.
std::optional<double> hourFromRecordingPath(std::string_view path);

// The hour of a recording file as an event value names it: ((year - 2000) << 24) + (month << 16)
// + (day << 8) + hour, the top byte a signed year offset (years 1872 to 2127); 0 when `t` has no
// calendar date in that range.
std::uint32_t recordingHourCode(double t);
// The hour such a value names; nullopt when it names none.
std::optional<double> hourOfRecordingCode(std::uint32_t code);

// Hour index of a date-time (whole hours since 1899-12-30, after rounding to the millisecond as
// the calendar decoding does); equal indexes mean equal year, month, day and hour for
// date-times from 1899-12-30 on.
std::int64_t hourIndex(double t);

}  // namespace vyr4
