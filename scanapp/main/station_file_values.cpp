#include "scanapp/main/station_file_values.h"

#include <filesystem>
#include <system_error>

#include "lib/text/convert.h"

namespace vyr4 {

std::string hexOfText(const std::u16string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char byte : uni2utf8(text)) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

std::optional<std::u16string> textOfHex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int value = 0;
    for (char c : {hex[i], hex[i + 1]}) {
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    bytes += static_cast<char>(value);
  }
  return utf2uni(bytes);
}

std::u16string numberedKey(const char16_t* name, std::size_t index) {
  return name + utf2uni(std::to_string(index));
}

std::optional<std::int64_t> wholeNumberOf(const std::string& text) {
  try {
    std::size_t used = 0;
    const long long value = std::stoll(text, &used);
    if (used == text.size()) return value;
  } catch (...) {
    // not a number
  }
  return std::nullopt;
}

void startStationFile(TVyr4xIni& ini, const std::u16string& file) {
  (void)ini.loadini(file);
  ini.cleardata();
}

bool writeSession(TVyr4xIni& ini, std::u16string_view section, const DbSession& session) {
  return ini.WriteRawString(section, u"Session", std::to_string(session.id)) &&
         ini.WriteRawString(section, u"ServerStart", std::to_string(session.serverStart));
}

std::optional<DbSession> readSession(const TVyr4xIni& ini, std::u16string_view section) {
  const auto id = wholeNumberOf(ini.ReadRawString(section, u"Session", ""));
  const auto start = wholeNumberOf(ini.ReadRawString(section, u"ServerStart", ""));
  if (!id || !start) return std::nullopt;
  return DbSession{*id, *start};
}

bool removeStationFile(const std::u16string& file) {
  std::error_code failure;
  std::filesystem::remove(std::filesystem::path(file), failure);
  return !failure;
}

}  // namespace vyr4
