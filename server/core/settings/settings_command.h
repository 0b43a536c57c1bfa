// The remote settings protocol's command text and value encodings.
//
// A command is "set" or "get" (positions 1-3), a separator, an 8-character key (positions
// 5-12, blanks included), a separator and the value (position 14 to the end, possibly empty).
// Replies have the same layout with the word "set".
// Thread: pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vyr4 {

inline constexpr std::size_t kSettingsCommandMinLength = 13;

struct SettingsCommand {
  std::string word;   // "set", "get" or anything else
  std::string key;    // exactly 8 characters
  std::string value;  // 8-bit text
};

// Nothing for a text shorter than 13 characters.
std::optional<SettingsCommand> ParseSettingsCommand(std::string_view text);

// A protocol number: optional leading blanks, optional sign, decimal digits, nothing after
// them, within the signed 32-bit range; any other text is 0.
std::int32_t ProtocolNumber(std::string_view text);

// "set " + key + " " + value.
std::string SettingsReply(std::string_view key, std::string_view value);

// The controller named by a "CCwl" key (its last four characters as a protocol number), or
// nothing when the key does not begin with "CCwl" or the number is outside 1 to 254.
std::optional<int> ControllerOfKey(std::string_view key);

}  // namespace vyr4
