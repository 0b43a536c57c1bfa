#include "scanapp/main/pending_checkin.h"

#include <filesystem>
#include <system_error>

#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"

namespace vyr4 {

namespace {

constexpr char16_t kSection[] = u"Checkin";
// More contents than a carrier holds mean a damaged file.
constexpr int kMaxContents = 10000;

std::string hexOf(const std::u16string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char byte : uni2utf8(text)) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

std::optional<std::u16string> textOf(const std::string& hex) {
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

std::u16string key(const char16_t* name, std::size_t index) {
  return name + utf2uni(std::to_string(index));
}

std::optional<std::int64_t> numberOf(const std::string& text) {
  try {
    std::size_t used = 0;
    const long long value = std::stoll(text, &used);
    if (used == text.size()) return value;
  } catch (...) {
    // not a number
  }
  return std::nullopt;
}

}  // namespace

std::u16string pendingCheckinFile(const std::u16string& iniDir) {
  return iniDir + u"Vyr4ScanApp_pending.ini";
}

bool WritePendingCheckin(const std::u16string& file, const PendingCheckin& pending) {
  TVyr4xIni ini;
  (void)ini.loadini(file);  // an old one is replaced whole
  ini.cleardata();
  bool written = ini.WriteInteger(kSection, u"Carrier", pending.carrier) &&
                 ini.WriteFloat(kSection, u"Complete", pending.complete) &&
                 ini.WriteInteger(kSection, u"Count", static_cast<int>(pending.contents.size())) &&
                 ini.WriteRawString(kSection, u"Session", std::to_string(pending.session.id)) &&
                 ini.WriteRawString(kSection, u"ServerStart",
                                    std::to_string(pending.session.serverStart));
  for (std::size_t i = 0; written && i < pending.contents.size(); ++i) {
    const PendingContent& c = pending.contents[i];
    written = ini.WriteRawString(kSection, key(u"Content", i), hexOf(c.content)) &&
              ini.WriteRawString(kSection, key(u"Sub", i), hexOf(c.subCarrier)) &&
              ini.WriteUnicodeString(kSection, key(u"Scanned", i), c.scanned);
  }
  return written && ini.UpdateFile();
}

std::optional<PendingCheckin> ReadPendingCheckin(const std::u16string& file) {
  TVyr4xIni ini;
  if (!ini.loadini(file)) return std::nullopt;
  PendingCheckin pending;
  pending.carrier = ini.ReadInteger(kSection, u"Carrier", -1);
  pending.complete = ini.ReadFloat(kSection, u"Complete", 0);
  const int count = ini.ReadInteger(kSection, u"Count", 0);
  const auto id = numberOf(ini.ReadRawString(kSection, u"Session", ""));
  const auto start = numberOf(ini.ReadRawString(kSection, u"ServerStart", ""));
  if (pending.carrier == -1 || pending.complete <= 0 || count <= 0 || count > kMaxContents ||
      !id || !start)
    return std::nullopt;
  pending.session = {*id, *start};
  for (int i = 0; i < count; ++i) {
    const auto index = static_cast<std::size_t>(i);
    const auto content = textOf(ini.ReadRawString(kSection, key(u"Content", index), "-"));
    const auto sub = textOf(ini.ReadRawString(kSection, key(u"Sub", index), "-"));
    if (!content || !sub || content->empty()) return std::nullopt;
    pending.contents.push_back(
        {*content, *sub, ini.ReadUnicodeString(kSection, key(u"Scanned", index), u"")});
  }
  return pending;
}

bool RemovePendingCheckin(const std::u16string& file) {
  std::error_code failure;
  std::filesystem::remove(std::filesystem::path(file), failure);
  return !failure;
}

}  // namespace vyr4
