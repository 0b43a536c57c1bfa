/*
 * Checks a line against the list's limits in a fixed order before storing it, and gives each
 * refusal a text for the log.
 */
#include "scheduler/store/holiday_list.h"

#include <algorithm>

namespace vyr4::scheduler {

HolidayList::Refusal HolidayList::append(std::string_view line) {
  // Length is tested first, so a 40-byte line that also holds a control character is reported as
  // too long.
  if (line.size() > kMaxLineBytes) return Refusal::kTooLong;
  const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
  if (std::any_of(line.begin(), line.end(), control)) return Refusal::kControlCharacter;
  if (lines_.size() >= kMaxLines) return Refusal::kFull;
  lines_.emplace_back(line);
  // Only an accepted line moves the revision; a refused line leaves it as it was.
  ++revision_;
  return Refusal::kNone;
}

const char* RefusalText(HolidayList::Refusal refusal) {
  switch (refusal) {
    case HolidayList::Refusal::kNone:
      return "accepted";
    case HolidayList::Refusal::kTooLong:
      return "longer than 32 bytes";
    case HolidayList::Refusal::kControlCharacter:
      return "holds a control character";
    case HolidayList::Refusal::kFull:
      return "list full (1000 lines)";
  }
  // Reached only for a value outside the enumerators.
  return "refused";
}

}  // namespace vyr4::scheduler
