#include "lib/localsettings/remembered_login.h"

#include <filesystem>
#include <system_error>

#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"

namespace vyr4 {

namespace {

constexpr char16_t kSection[] = u"rwLocal";

// An engine on the file, or false when the file exists with content that could not be loaded
// (a missing or empty file is an empty store).
bool openLoginFile(const std::u16string& loginFile, TVyr4xIni& ini) {
  if (ini.loadini(loginFile)) return true;
  std::error_code error;
  const auto size = std::filesystem::file_size(uni2utf(loginFile), error);
  return error == std::errc::no_such_file_or_directory || (!error && size == 0);
}

}  // namespace

bool getaktlogin(const std::u16string& loginFile, std::u16string& name, std::uint32_t& digest) {
  TVyr4xIni ini;
  if (!openLoginFile(loginFile, ini)) return false;
  // Taken as stored bytes: a plain-text name is UTF-8 like every INI value.
  name = hex2uni(ini.ReadRawString(kSection, u"aktlogin", "-----"));
  const std::string hex = ini.ReadRawString(kSection, u"aktpwd", "00000000");
  digest = static_cast<std::uint32_t>(parse_int("0x" + hex).value_or(0));
  return true;
}

bool setlogintime(const std::u16string& loginFile, const std::u16string& timeText) {
  TVyr4xIni ini;
  if (!openLoginFile(loginFile, ini)) return false;
  return ini.WriteUnicodeString(kSection, u"logintime", timeText) && ini.UpdateFile();
}

}  // namespace vyr4
