// The installation's default settings (file Vyr4xOvano_dflt.ini, section "Ovano"): values
// that belong to an installation rather than to the program, such as the default settings
// password. The program ships the file beside its executable; an installation may place its
// own copy in the data directory, which is looked at first.
// Thread: the caller's.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vyr4 {

inline constexpr char16_t kDefaultSettingsFileName[] = u"Vyr4xOvano_dflt.ini";

// "Password" of the first folder (each ending with a path separator) whose default settings
// file holds that key; nothing when none does.
std::optional<std::u16string> ReadDefaultSettingsPassword(
    const std::vector<std::u16string>& folders);

}  // namespace vyr4
