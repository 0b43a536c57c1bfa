// The byte forms of the scheduler host's files: a schedule as 576 upper-case hexadecimal
// digits (the value of its key in Vyr4Schedules.kvd) and the holiday files as lines ended by
// CR LF.
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vyr4::scheduler {

inline constexpr int kScheduleCount = 512;
inline constexpr int kScheduleBytes = 288;  // 36 slots of 40 minutes x 8 columns
using Schedule = std::array<std::uint8_t, kScheduleBytes>;

inline constexpr char kScheduleFile[] = "Vyr4Schedules.kvd";
inline constexpr char kRecurringFile[] = "Vyr4RecurringHolidays.kvd";
inline constexpr char kVariableFile[] = "Vyr4VariableHolidays.kvd";
inline constexpr char kActiveFile[] = "Vyr4ScheduleActive.kvd";
inline constexpr char16_t kScheduleSection[] = u"schedules";

// Two upper-case hexadecimal digits per byte, byte 0 first.
std::string ScheduleToHex(const Schedule& schedule);
// Byte j from characters 2j and 2j + 1 (from 0) as hexadecimal; a missing or unreadable
// pair gives 0, a single digit at the end is read alone.
Schedule ScheduleFromHex(std::string_view hex);
// True when every byte is 0.
bool IsEmptySchedule(const Schedule& schedule);

// Lines ended by CR LF, LF or CR; a last line without an end counts, an end at the end of the
// text starts no further line.
std::vector<std::string> SplitLines(std::string_view text);
// Every line followed by CR LF.
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace vyr4::scheduler
