/*
 * Converts schedules to and from hexadecimal text and splits and joins holiday file lines; the hex
 * reader turns bad input into zero bytes instead of failing.
 */
#include "scheduler/store/schedule_files.h"

#include <algorithm>

namespace vyr4::scheduler {

namespace {

// -1 for a character that is no hexadecimal digit.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::uint8_t hexByte(std::string_view pair) {
  int value = 0;
  for (char c : pair) {
    const int digit = hexDigit(c);
    // A non-digit anywhere in the pair makes the whole byte 0, so "4G" gives 0, not 4.
    if (digit < 0) return 0;
    value = value * 16 + digit;
  }
  // Two digits give at most 255, so the cast loses nothing.
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::string ScheduleToHex(const Schedule& schedule) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(schedule.size() * 2);
  for (std::uint8_t byte : schedule) {
    // High nibble first: the byte 0xA7 becomes "A7".
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

Schedule ScheduleFromHex(std::string_view hex) {
  Schedule schedule{};
  // Stops at 288 bytes or at the end of the text; a 5-character text fills bytes 0 to 2, byte 2
  // from its last digit alone, and leaves the rest 0.
  for (std::size_t j = 0; j < schedule.size() && 2 * j < hex.size(); ++j) {
    schedule[j] = hexByte(hex.substr(2 * j, 2));
  }
  return schedule;
}

bool IsEmptySchedule(const Schedule& schedule) {
  return std::all_of(schedule.begin(), schedule.end(), [](std::uint8_t b) { return b == 0; });
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    // A CR LF pair is skipped as one end, and a lone CR or LF as one end too, so "a\r\rb" gives
    // "a", "" and "b".
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace vyr4::scheduler
