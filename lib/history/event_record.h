// The device event `vyr4xevent_struct`: 24 bytes in the monthly event files, little-endian,
// and the names of those files ("Vyr20Events" + year + month + ".kvd" in "Event-Data").
// Plain data and pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vyr4 {

struct vyr4xevent_struct {
  std::uint16_t address = 0;  // zone in the high byte, device in the low byte
  std::uint8_t code = 0;
  std::uint8_t checksum = 0;
  std::uint32_t value1 = 0;
  std::uint32_t value2 = 0;
  std::uint32_t value3 = 0;
  double time = 0;  // TDateTime

  bool operator==(const vyr4xevent_struct&) const = default;
};
static_assert(sizeof(vyr4xevent_struct) == 24);
static_assert(offsetof(vyr4xevent_struct, code) == 2);
static_assert(offsetof(vyr4xevent_struct, checksum) == 3);
static_assert(offsetof(vyr4xevent_struct, value1) == 4);
static_assert(offsetof(vyr4xevent_struct, value3) == 12);
static_assert(offsetof(vyr4xevent_struct, time) == 16);

inline constexpr std::size_t kEventSize = 24;
using EventBytes = std::array<std::uint8_t, kEventSize>;

inline constexpr std::string_view kEventFolder = "Event-Data";
inline constexpr std::string_view kEventPrefix = "Vyr20Events";

// XOR of bytes 0, 1, 2 and 4 to 15 (the time does not enter).
std::uint8_t calcchecksum(const vyr4xevent_struct& event);
std::uint8_t calcchecksum(const std::uint8_t* bytes);
// No event is older: the recordings' reader takes no frame received before it (1969-12-31).
inline constexpr double kEarliestEventTime = 25568.0;
// The checksum fits and the time is not before kEarliestEventTime (not zeros).
bool eventIntact(const std::uint8_t* bytes);

EventBytes toBytes(const vyr4xevent_struct& event);
vyr4xevent_struct eventFromBytes(const std::uint8_t* bytes);

// The month whose file takes an event of time `t` when it is `now`; `ofTime` is false when
// `t` was replaced by `now` (see eventdbname).
struct EventMonth {
  int year = 1899;
  int month = 12;
  bool ofTime = false;
};
EventMonth eventMonth(double t, double now);

// The file name of the month of `t`; a time that is negative, not a number or more than two
// days after `now` names the month of `now`.
std::string eventdbname(double t, double now);
// "Vyr20Events" + the year in 4 digits + the month in 2 digits + ".kvd".
std::string eventFileName(int year, int month);
// Whether `name` is an event file name ("Vyr20Events" + 6 digits + ".kvd").
bool isEventFileName(std::string_view name);
// The year and month an event file name names (`ofTime` true); nullopt for another name.
std::optional<EventMonth> eventFileMonth(std::string_view name);

}  // namespace vyr4
