#include "server/core/settings/default_settings.h"

#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"

namespace vyr4 {

std::optional<std::u16string> ReadDefaultSettingsPassword(
    const std::vector<std::u16string>& folders) {
  for (const std::u16string& folder : folders) {
    if (folder.empty()) continue;
    TVyr4xIni ini(folder + kDefaultSettingsFileName);
    // A line end can never be a stored value, so it marks the missing key.
    const std::string password = ini.ReadRawString(u"Ovano", u"Password", "\n");
    if (password != "\n") return utf2uni(password);
  }
  return std::nullopt;
}

}  // namespace vyr4
