/*
 * Reads and writes the alarm table as an INI file through TVyr4xIni. `forEachAlarmField` walks the
 * stored fields of an alarm, and the generic lambdas in readAlarm and writeAlarm choose the INI
 * call by each field's type, so key names and order come from that single walk. Loading reads
 * sections upward from the first until a name is empty. Saving first loads the existing file,
 * overwrites its sections, and writes the result atomically only if a later load could read it
 * back. whyNotLoaded turns a failed load into text for the operator.
 */
#include "server/services/alarm/alarm_file.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>

#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"
#include "platform/fs/atomic_file.h"

namespace vyr4::alarm {
namespace {

std::u16string sectionOf(int alarm) {
  // Alarm 7 gives the section "Alarm_0007".
  return u"Alarm_" + inttostr_def(alarm, 4);
}

int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  // A non-hex character gives -1; ParseZoneList then turns the whole pair into zone 0.
  return -1;
}

std::int32_t fileDefault(std::u16string_view key) {
  // A missing `popupcolor0` loads as 65535; every other missing integer loads as 0.
  return key == u"popupcolor0" ? 65535 : 0;
}

void readAlarm(const TVyr4xIni& ini, const std::u16string& section, vyr4Alarm& alarm) {
  forEachAlarmField(alarm, [&](std::u16string_view key, auto& field) {
    using T = std::remove_cvref_t<decltype(field)>;
    if constexpr (std::is_same_v<T, std::u16string>) {
      // `name` is skipped because LoadAlarmFile has already read it to decide whether to continue.
      if (key != u"name") field = ini.ReadUnicodeString(section, key, u"");
    } else if constexpr (std::is_same_v<T, std::string>) {
      field = ini.ReadRawString(section, key, "");
    } else if constexpr (std::is_same_v<T, bool>) {
      field = ini.ReadBool(section, key, false);
    } else if constexpr (std::is_same_v<T, ZoneSet>) {
      field = ParseZoneList(ini.ReadUnicodeString(section, key, u""));
    } else {
      // Integers are read as 32-bit values and cast to the field's type. writeAlarm casts back to
      // int32_t, so unsigned 32-bit fields round-trip through signed text.
      field = static_cast<T>(ini.ReadInteger(section, key, fileDefault(key)));
    }
  });
}

void writeAlarm(TVyr4xIni& ini, const std::u16string& section, const vyr4Alarm& alarm) {
  forEachAlarmField(alarm, [&](std::u16string_view key, const auto& field) {
    using T = std::remove_cvref_t<decltype(field)>;
    if constexpr (std::is_same_v<T, std::u16string>) {
      ini.WriteUnicodeString(section, key, field);
    } else if constexpr (std::is_same_v<T, std::string>) {
      ini.WriteRawString(section, key, field);
    } else if constexpr (std::is_same_v<T, bool>) {
      ini.WriteBool(section, key, field);
    } else if constexpr (std::is_same_v<T, ZoneSet>) {
      ini.WriteRawString(section, key, ZoneListText(field));
    } else {
      ini.WriteInteger(section, key, static_cast<std::int32_t>(field));
    }
  });
}

bool fileExists(const std::u16string& path) {
  std::error_code error;
  // The error_code overload does not throw; a path that cannot be checked counts as missing.
  return std::filesystem::exists(std::filesystem::path(uni2utf(path)), error);
}

void setReason(std::string* reason, std::string text) {
  if (reason != nullptr) *reason = std::move(text);
}

const std::string kLoadLimit = std::to_string(TVyr4xIni::kMaxFileSize);

// Why the engine could not load an existing file.
std::string whyNotLoaded(const std::u16string& path, const TVyr4xIni& ini) {
  std::error_code error;
  const auto size = std::filesystem::file_size(std::filesystem::path(uni2utf(path)), error);
  // A file whose size cannot be read is reported with the system's error text.
  if (error) return "cannot be read: " + error.message();
  if (!TVyr4xIni::Loadable(size))
    return "larger (" + std::to_string(size) + " bytes) than the " + kLoadLimit +
           " bytes an INI file may hold";
  if (ini.store().sectionsFull() || ini.store().entriesFull())
    return "more sections or entries than an INI file may hold";
  // The fallback when neither the size limit nor the section and entry limits explain the failure.
  return "cannot be read";
}

}  // namespace

std::string ZoneListText(const ZoneSet& zones) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (int z = 0; z < kZoneCount; ++z) {
    if (!zones.test(static_cast<std::size_t>(z))) continue;
    // High nibble first, two digits per zone: zone 10 gives "0A", zone 31 gives "1F".
    text += kHex[z >> 4];
    text += kHex[z & 15];
  }
  return text;
}

ZoneSet ParseZoneList(std::u16string_view text) {
  ZoneSet zones;
  // `i + 1 < size` stops before a last odd character. Example: "0A1F" sets zones 10 and 31, and
  // "ZZ" sets zone 0.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const int high = hexDigit(text[i]);
    const int low = hexDigit(text[i + 1]);
    zones.set(high < 0 || low < 0 ? 0 : static_cast<std::size_t>(high * 16 + low));
  }
  return zones;
}

LoadResult LoadAlarmFile(const std::u16string& path, AlarmTable& table, std::string* reason) {
  if (!fileExists(path)) return LoadResult::kMissing;
  TVyr4xIni ini;
  if (!ini.loadini(path)) {
    std::error_code error;
    const auto size = std::filesystem::file_size(std::filesystem::path(uni2utf(path)), error);
    // An empty file holds no alarms; anything else that would not load is tried again.
    if (error || size != 0) {
      setReason(reason, whyNotLoaded(path, ini));
      return LoadResult::kFailed;
    }
  }
  for (int n = 0; n < kAlarmCount; ++n) {
    const std::u16string section = sectionOf(n);
    vyr4Alarm& alarm = table.alarms[static_cast<std::size_t>(n)];
    alarm.name = ini.ReadUnicodeString(section, u"name", u"");
    // The empty name has already been stored, so the first free entry is cleared; entries after it
    // keep what they held.
    if (alarm.name.empty()) break;
    readAlarm(ini, section, alarm);
  }
  return LoadResult::kLoaded;
}

SaveResult SaveAlarmFile(const std::u16string& path, const AlarmTable& table, std::string* reason) {
  TVyr4xIni ini;
  // Loading first keeps the sections and keys of the file that the table does not write.
  ini.loadini(path);  // a missing file starts empty; the engine stays bound to the path
  for (int n = 0; n < kAlarmCount; ++n) {
    const std::u16string section = sectionOf(n);
    const vyr4Alarm& alarm = table.alarms[static_cast<std::size_t>(n)];
    if (alarm.name.empty()) {
      // Only a stale name is cleared, so loading stops at the first free entry; later sections
      // stay in the file.
      if (!ini.ReadUnicodeString(section, u"name", u"").empty()) {
        ini.WriteUnicodeString(section, u"name", u"");
      }
      break;
    }
    writeAlarm(ini, section, alarm);
  }
  const std::optional<std::string> bytes = ini.FileBytes();
  // No bytes means the file's content could not be loaded, so it is reported as unreadable rather
  // than overwritten.
  if (!bytes) {
    setReason(reason, "it holds what could not be loaded (" + whyNotLoaded(path, ini) +
                          ") and is left as it is");
    return SaveResult::kUnreadable;
  }
  // This checks the size against the same limit a load uses, so a saved file can always be loaded
  // again.
  if (!TVyr4xIni::Loadable(bytes->size())) {
    setReason(reason, "it would be larger (" + std::to_string(bytes->size()) + " bytes) than the " +
                          kLoadLimit +
                          " bytes an INI file may hold, so it could not be loaded again");
    return SaveResult::kTooLarge;
  }
  std::error_code error;
  if (!writeFileAtomically(std::filesystem::path(uni2utf(path)), *bytes, &error)) {
    setReason(reason, error.message());
    return SaveResult::kFailed;
  }
  return SaveResult::kSaved;
}

}  // namespace vyr4::alarm
