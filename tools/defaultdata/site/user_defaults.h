// The shipped default user data: the user service's default users, profiles and access
// groups, written by its own store writer as `vyr4xuserdat_dflt.kvd`. The initial passwords
// are the ones the service itself would take: configured in the installation's
// `Vyr4xOvano_dflt.ini` (section "UserSrv"), else random for this installation and listed in
// `InitialPasswords.txt` beside the file (mode 0600). The data file is kept at mode 0600.
// Thread: the caller's.
#pragma once

#include <filesystem>
#include <string>

namespace vyr4::demo {

inline constexpr char kUserDefaultsFile[] = "vyr4xuserdat_dflt.kvd";

// Writes both files into `folder` unless the data file is already there (a file already
// handed to customers keeps matching its password list). `defaultsFolder` holds
// `Vyr4xOvano_dflt.ini` (ending with a separator). False with a reason in `error`.
[[nodiscard]] bool WriteUserDefaults(const std::filesystem::path& folder,
                                     const std::u16string& defaultsFolder, std::string& error);

}  // namespace vyr4::demo
