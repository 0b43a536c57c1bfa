#include "lib/history/event_record.h"

#include <bit>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lib/time/datetime.h"

namespace vyr4 {

std::uint8_t calcchecksum(const std::uint8_t* bytes) {
  std::uint8_t sum = static_cast<std::uint8_t>(bytes[0] ^ bytes[1] ^ bytes[2]);
  for (std::size_t i = 4; i < 16; ++i) sum ^= bytes[i];
  return sum;
}

std::uint8_t calcchecksum(const vyr4xevent_struct& event) {
  return calcchecksum(toBytes(event).data());
}

bool eventIntact(const std::uint8_t* bytes) {
  // Zeros are what a power cut leaves where the data of a file's grown tail never reached the
  // disk. The checksum leaves the time out, so a record whose tail from its time on (or from
  // any byte the checksum does not tell) is zeros still fits it; its time, though, is 0 or
  // hardly more, and no event is derived from a frame received before kEarliestEventTime.
  double time = 0;
  std::memcpy(&time, bytes + offsetof(vyr4xevent_struct, time), sizeof time);
  return calcchecksum(bytes) == bytes[3] && time >= kEarliestEventTime;
}

EventBytes toBytes(const vyr4xevent_struct& event) {
  return std::bit_cast<EventBytes>(event);
}

vyr4xevent_struct eventFromBytes(const std::uint8_t* bytes) {
  vyr4xevent_struct event;
  std::memcpy(&event, bytes, kEventSize);
  return event;
}

EventMonth eventMonth(double t, double now) {
  bool ofTime = t >= 0 && t <= now + 2;
  std::optional<DateTimeParts> parts = decodeDateTime(ofTime ? t : now);
  if (!parts || parts->year < 0 || parts->year > 9999) {
    ofTime = false;
    parts = decodeDateTime(now);
  }
  if (!parts) return {1899, 12, false};
  return {parts->year, parts->month, ofTime};
}

std::string eventdbname(double t, double now) {
  const EventMonth month = eventMonth(t, now);
  return eventFileName(month.year, month.month);
}

std::string eventFileName(int year, int month) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%04d%02d.kvd", kEventPrefix.data(), year, month);
  return name;
}

bool isEventFileName(std::string_view name) {
  constexpr std::string_view kSuffix = ".kvd";
  if (name.size() != kEventPrefix.size() + 6 + kSuffix.size()) return false;
  if (!name.starts_with(kEventPrefix) || !name.ends_with(kSuffix)) return false;
  for (std::size_t i = kEventPrefix.size(); i < kEventPrefix.size() + 6; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

std::optional<EventMonth> eventFileMonth(std::string_view name) {
  if (!isEventFileName(name)) return std::nullopt;
  const auto digits = [&](std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (name[i] - '0');
    return value;
  };
  return EventMonth{digits(kEventPrefix.size(), 4), digits(kEventPrefix.size() + 4, 2), true};
}

}  // namespace vyr4
