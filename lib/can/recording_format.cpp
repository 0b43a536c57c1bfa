/*
 * Converts between frames and fixed-size recording records, and names and dates the hourly
 * recording files. A frame is stored as one head record, carrying its first kHeadFrameBytes bytes
 * plus controller and line, followed by numbered continuation records. RecordAssembler rebuilds
 * the frame: begin is called once on the head record, then add once per continuation. It also
 * accepts older head records, which carry kOldHeadFrameBytes. The hour helpers map a date-time
 * value to file-name digits, to a packed 32-bit code and to an hour index, and back again.
 */
#include "lib/can/recording_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lib/text/convert.h"
#include "lib/time/datetime.h"

namespace vyr4 {
namespace {

using namespace canrecord;

constexpr std::int64_t kMsPerHour = 3600000;

std::size_t storedLength(const canmsg40_stuct& frame) {
  return std::min<std::size_t>(frame.length(), canframe::kMaxLength);
}

// Both ends are clamped into the text, so out-of-range offsets give a shorter or empty part
// instead of an exception from substr. Example: for size 8, from -2 and count 4, begin is 0 and
// end is 2.
std::string_view clampedPart(std::string_view text, std::ptrdiff_t from, std::ptrdiff_t count) {
  const auto size = static_cast<std::ptrdiff_t>(text.size());
  const std::ptrdiff_t begin = std::clamp<std::ptrdiff_t>(from, 0, size);
  const std::ptrdiff_t end = std::clamp<std::ptrdiff_t>(from + count, 0, size);
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

// The bytes after the head are rounded up to whole continuation records. Example: kHeadFrameBytes
// + 1 bytes give 1 + 1 = 2 records.
std::size_t recordCount(std::size_t length) {
  if (length <= kHeadFrameBytes) return 1;
  return 1 + (length - kHeadFrameBytes + kContinuationFrameBytes - 1) / kContinuationFrameBytes;
}

std::size_t continuationCount(std::uint8_t kind, std::size_t length) {
  const std::size_t base = kind == kKindHead ? kHeadFrameBytes : kOldHeadFrameBytes;
  if (length <= base) return 0;
  return (length - base + kContinuationFrameBytes - 1) / kContinuationFrameBytes;
}

std::size_t encodeRecords(const canmsg40_stuct& frame, std::uint8_t* out) {
  const std::size_t length = storedLength(frame);
  // The head record is a copy of the frame's first bytes. Its kind, controller and line bytes are
  // then overwritten in place.
  std::memcpy(out, frame.b.data(), kHeadFrameBytes);
  out[canframe::kOffsetKind] = kKindHead;
  out[kOffsetController] = frame.controller();
  out[kOffsetLine] = frame.line();
  // The head carries 38 frame bytes whatever the length: bytes beyond it are taken as they are.
  std::uint8_t* record = out + kRecordSize;
  std::size_t offset = kHeadFrameBytes;
  // Each continuation record gets a 16-bit little-endian sequence number counting from 1, the
  // continuation kind, and a zero byte 3. It then holds up to kContinuationFrameBytes frame bytes,
  // zero-padded so no leftover buffer bytes enter the file.
  for (std::uint16_t k = 1; offset < length; ++k, offset += kContinuationFrameBytes) {
    record[kOffsetSequence] = static_cast<std::uint8_t>(k);
    record[kOffsetSequence + 1] = static_cast<std::uint8_t>(k >> 8);
    record[canframe::kOffsetKind] = kKindContinuation;
    record[3] = 0;
    const std::size_t n = std::min(kContinuationFrameBytes, length - offset);
    std::memcpy(record + kOffsetContinuationData, frame.b.data() + offset, n);
    std::memset(record + kOffsetContinuationData + n, 0, kContinuationFrameBytes - n);
    record += kRecordSize;
  }
  // Returns kRecordSize times recordCount(storedLength), which equals what recordBytes predicts.
  return static_cast<std::size_t>(record - out);
}

std::size_t recordBytes(const canmsg40_stuct& frame) {
  return recordCount(storedLength(frame)) * kRecordSize;
}

void appendRecords(const canmsg40_stuct& frame, std::string& out) {
  const std::size_t at = out.size();
  // The string is grown first so encodeRecords writes straight into its storage.
  out.resize(at + recordBytes(frame));
  encodeRecords(frame, reinterpret_cast<std::uint8_t*>(out.data() + at));
}

// Controller and line are read from the head record here, before add overwrites the bytes from
// base_ on. A length above kMaxLength gives false with needed_ left at 0, so add then refuses
// every record.
bool RecordAssembler::begin(canmsg40_stuct& frame) {
  length_ = frame.length();
  taken_ = 0;
  needed_ = 0;
  if (frame.kind() == kKindHead) {
    base_ = kHeadFrameBytes;
    frame.setController(frame.b[kOffsetController]);
    frame.setLine(frame.b[kOffsetLine]);
  } else {
    base_ = kOldHeadFrameBytes;
    frame.setController(0);
    frame.setLine(0);
  }
  if (length_ > canframe::kMaxLength) return false;
  needed_ = continuationCount(frame.kind(), length_);
  return true;
}

bool RecordAssembler::add(canmsg40_stuct& frame, const std::uint8_t* record) {
  // A record is refused when all needed continuations are already taken, when it is not a
  // continuation, or when its sequence number is not the next one expected.
  if (taken_ >= needed_ || record[canframe::kOffsetKind] != kKindContinuation) return false;
  const std::size_t sequence = record[kOffsetSequence] | (record[kOffsetSequence + 1] << 8);
  if (sequence != taken_ + 1) return false;
  const std::size_t offset = base_ + taken_ * kContinuationFrameBytes;
  // The last continuation copies only the bytes that remain, and its padding is skipped.
  const std::size_t n = std::min(kContinuationFrameBytes, length_ - offset);
  std::memcpy(frame.b.data() + offset, record + kOffsetContinuationData, n);
  ++taken_;
  return true;
}

bool recordedFrameIntact(const canmsg40_stuct& frame) {
  return frame.length() >= canframe::kMinLength && frame.length() <= canframe::kMaxLength &&
         frame.checksum() == calccanchecksum(frame);
}

// The year is written unpadded; month, day and hour take two digits each. A value decodeDateTime
// cannot decode gives the default parts.
std::string candbname(double t) {
  const DateTimeParts p = decodeDateTime(t).value_or(DateTimeParts{});
  std::string name(kNamePrefix);
  name += std::to_string(p.year);
  name += padded_decimal(p.month, 2);
  name += padded_decimal(p.day, 2);
  name += padded_decimal(p.hour, 2);
  name += kNameSuffix;
  return name;
}

bool isRecordingName(std::string_view name) {
  if (name.size() != kNameLength || !name.starts_with(kNamePrefix) ||
      !name.ends_with(kNameSuffix)) {
    return false;
  }
  // After the prefix, kNameDigits characters must all be decimal digits.
  const std::string_view digits = name.substr(kNamePrefix.size(), kNameDigits);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<double> hourFromRecordingPath(std::string_view path) {
  // Fields are read at fixed places before the last five characters. Example: "X2024031509.CAN3"
  // has size 16 and end 11, giving "2024", "03", "15" and "09". StrToIntDef is given 2007, 1, 1
  // and 0 as defaults.
  const auto end = static_cast<std::ptrdiff_t>(path.size()) - 5;  // in front of ".CAN3"
  const int year = StrToIntDef(clampedPart(path, end - 10, 4), 2007);
  const int month = StrToIntDef(clampedPart(path, end - 6, 2), 1);
  const int day = StrToIntDef(clampedPart(path, end - 4, 2), 1);
  const int hour = StrToIntDef(clampedPart(path, end - 2, 2), 0);
  const auto date = encodeDate(year, month, day);
  const auto time = encodeTime(hour, 0, 0, 0);
  if (!date || !time) return std::nullopt;
  return *date + *time;
}

std::uint32_t recordingHourCode(double t) {
  const std::optional<DateTimeParts> p = decodeDateTime(t);
  // The year's offset from 2000 goes into the top byte as a signed value, with month, day and hour
  // in the bytes below. Example: 2024-03-15 hour 9 gives 0x18030F09. Years outside 1872..2127 give
  // 0.
  if (!p || p->year < 2000 - 128 || p->year > 2000 + 127) return 0;
  return (static_cast<std::uint32_t>(p->year - 2000) << 24) +
         (static_cast<std::uint32_t>(p->month) << 16) + (static_cast<std::uint32_t>(p->day) << 8) +
         static_cast<std::uint32_t>(p->hour);
}

std::optional<double> hourOfRecordingCode(std::uint32_t code) {
  // The int8_t cast restores negative offsets: a top byte of 0xFF gives 1999.
  const int year = 2000 + static_cast<std::int8_t>(code >> 24);
  const auto date =
      encodeDate(year, static_cast<int>((code >> 16) & 0xFF), static_cast<int>((code >> 8) & 0xFF));
  const auto time = encodeTime(static_cast<int>(code & 0xFF), 0, 0, 0);
  if (!date || !time) return std::nullopt;
  return *date + *time;
}

std::int64_t hourIndex(double t) {
  // Fast path: the value is scaled by kMsPerDay, rounded, and divided by kMsPerHour. Negative
  // values, and values too large for int64_t, take the calendar path: days since 1899-12-30 times
  // 24, plus the hour.
  const double ms = std::nearbyint(t * kMsPerDay);
  if (ms >= 0 && ms < 9.0e18) return static_cast<std::int64_t>(ms) / kMsPerHour;
  const auto p = decodeDateTime(t);
  // INT64_MIN marks a value decodeDateTime cannot decode.
  if (!p) return INT64_MIN;
  return (daysFromCivil(p->year, p->month, p->day) - daysFromCivil(1899, 12, 30)) * 24 + p->hour;
}

}  // namespace vyr4
