/*
 * Splits settings command text into word, key and value by fixed positions, checks protocol
 * numbers strictly before converting them, builds reply lines and maps "CCwl" keys to controller
 * numbers with the same number check.
 */
#include "server/core/settings/settings_command.h"

#include "lib/text/convert.h"

namespace vyr4 {

std::optional<SettingsCommand> ParseSettingsCommand(std::string_view text) {
  if (text.size() < kSettingsCommandMinLength) return std::nullopt;
  // The positions are fixed: "set canport  6161" gives the word "set", the key "canport " and the
  // value "6161". Characters 3 and 12 are skipped unread, and a text of exactly 13 characters
  // gives an empty value.
  return SettingsCommand{std::string(text.substr(0, 3)), std::string(text.substr(4, 8)),
                         std::string(text.substr(13))};
}

std::int32_t ProtocolNumber(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  if (i == text.size()) return 0;
  // Any non-digit after the sign, a trailing blank included, makes the whole text 0 before
  // StrToIntDef sees it.
  for (std::size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return 0;
  return StrToIntDef(text, 0);
}

std::string SettingsReply(std::string_view key, std::string_view value) {
  std::string reply = "set ";
  reply.append(key).append(" ").append(value);
  return reply;
}

std::optional<int> ControllerOfKey(std::string_view key) {
  if (key.size() != 8 || key.substr(0, 4) != "CCwl") return std::nullopt;
  const std::int32_t n = ProtocolNumber(key.substr(4));
  if (n < 1 || n > 254) return std::nullopt;
  return n;
}

}  // namespace vyr4
