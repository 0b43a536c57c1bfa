/*
 * Turns the station file values into text and back: check-in codes as upper-case hexadecimal
 * UTF-8, carriers as hexadecimal digits, numbered keys and whole numbers read strictly. It also
 * writes, checks, loads, removes and sets aside a station file through TVyr4xIni. A file is
 * written whole with an end mark, so stationFileWhole can later tell a complete file from one that
 * was cut short. readStationNote in the header relies on loadStationFile and the read functions
 * here to sort a file into none, read or damaged.
 */
#include "scanapp/main/station_file_values.h"

#include <filesystem>
#include <system_error>

#include "lib/text/convert.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/keep_original.h"

namespace vyr4 {

// Each UTF-8 byte becomes its high nibble then its low nibble; byte 0xC3 gives 'C' then '3', so
// the output is always twice the byte count.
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
  // An odd length cannot be whole byte pairs. Lower-case digits are refused below, so only output
  // shaped like hexOfText's is accepted.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int value = 0;
    for (char c : {hex[i], hex[i + 1]}) {
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return std::nullopt;
      // For the pair "4F" this gives 4*16+15 = 79.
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
    // std::stoll throws on text with no leading number or a value outside long long. Both cases
    // fall through to nothing.
    const long long value = std::stoll(text, &used);
    // `used` short of the full size means trailing characters, as in "12x", which are refused
    // rather than cut off.
    if (used == text.size()) return value;
  } catch (...) {
    // not a number
  }
  return std::nullopt;
}

namespace {
constexpr char16_t kEndKey[] = u"End";
constexpr char kEndMark[] = "1";
}  // namespace

void startStationFile(TVyr4xIni& ini, const std::u16string& file) {
  (void)ini.loadini(file);
  // Whatever loadini read is cleared, so the next write replaces the old file rather than merging
  // into it.
  ini.cleardata();
}

bool writeStationFile(TVyr4xIni& ini, std::u16string_view section, std::string* reason) {
  const std::optional<std::string> bytes =
      ini.WriteRawString(section, kEndKey, kEndMark) ? ini.FileBytes() : std::nullopt;
  // A file whose size TVyr4xIni::Loadable rejects is not written, and the reason given is its
  // size.
  if (!bytes || !TVyr4xIni::Loadable(bytes->size())) {
    if (reason != nullptr) *reason = "the note is too large for its file";
    return false;
  }
  std::error_code failure;
  // The whole content goes through writeFileAtomically, and any system error's message becomes the
  // reason.
  if (writeFileAtomically(std::filesystem::path(ini.fileName()), *bytes, &failure)) return true;
  if (reason != nullptr) *reason = failure.message();
  return false;
}

bool stationFileWhole(const TVyr4xIni& ini, std::u16string_view section) {
  return ini.ReadRawString(section, kEndKey, "") == kEndMark;
}

NoteState loadStationFile(TVyr4xIni& ini, const std::u16string& file) {
  std::error_code failure;
  const std::filesystem::path path(file);
  // symlink_status does not follow a link, so a link counts as present. A not-found error means no
  // file; any other status error means damaged.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, failure))) {
    return failure && failure != std::errc::no_such_file_or_directory ? NoteState::kDamaged
                                                                      : NoteState::kNone;
  }
  return ini.loadini(file) ? NoteState::kRead : NoteState::kDamaged;
}

std::string carrierHex(std::int32_t carrier) {
  return uni2utf(hexDigits(static_cast<std::uint32_t>(carrier), 4));
}

std::optional<std::int32_t> carrierOfHex(const std::string& text) {
  // At most eight digits fit 32 bits, so the shifts below cannot overflow; fewer than four digits
  // is never a form the station writes.
  if (text.size() < 4 || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  const auto carrier = static_cast<std::int32_t>(value);
  // Only the form the station writes: no leading zero beyond four digits, never "none".
  if (carrier == -1 || carrierHex(carrier) != text) return std::nullopt;
  return carrier;
}

bool writeSession(TVyr4xIni& ini, std::u16string_view section, const DbSession& session) {
  // The second key is written only if the first write succeeded.
  return ini.WriteRawString(section, u"Session", std::to_string(session.id)) &&
         ini.WriteRawString(section, u"ServerStart", std::to_string(session.serverStart));
}

std::optional<DbSession> readSession(const TVyr4xIni& ini, std::u16string_view section) {
  const auto id = wholeNumberOf(ini.ReadRawString(section, u"Session", ""));
  const auto start = wholeNumberOf(ini.ReadRawString(section, u"ServerStart", ""));
  if (!id || !start) return std::nullopt;
  return DbSession{*id, *start};
}

bool removeStationFile(const std::u16string& file, std::string* reason) {
  std::error_code failure;
  // remove reports no error for a missing file, so an absent file counts as removed.
  std::filesystem::remove(std::filesystem::path(file), failure);
  if (failure && reason != nullptr) *reason = failure.message();
  return !failure;
}

std::optional<std::u16string> setStationFileAside(const std::u16string& file) {
  const std::filesystem::path original(file);
  const std::filesystem::path folder = original.parent_path() / kDamagedFolder;
  std::error_code failure;
  // The folder is created beside the file, including any missing parents.
  std::filesystem::create_directories(folder, failure);
  // freeDamagedName picks the name inside that folder.
  const std::filesystem::path aside = freeDamagedName(folder, original.filename());
  if (!replaceKeepingOriginal(original, {})) return std::nullopt;
  return aside.u16string();
}

}  // namespace vyr4
