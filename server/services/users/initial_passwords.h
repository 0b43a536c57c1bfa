// The initial passwords of the six default users, needed once: when a customer folder has no
// user data file yet. Configured in the installation's default settings file
// (`Vyr4xOvano_dflt.ini`, section "UserSrv", keys `InitialPassword1`..`InitialPassword6`; the
// first folder whose file holds a key wins). A default user without one (or with an empty
// one) gets a random password of 12 letters and digits from the system's random source;
// generated passwords are written to `InitialPasswords.txt` (mode 0600) in the customer
// folder as "<number>;<name>;<password>" LF, so an administrator can hand them out.
// Thread: the caller's.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "server/services/users/user_store.h"

namespace vyr4::users {

inline constexpr char kInitialPasswordsFileName[] = "InitialPasswords.txt";

struct InitialPasswords {
  std::array<std::string, kDefaultUsers> passwords;  // UTF-8
  std::array<bool, kDefaultUsers> generated{};
};

// `random` gives uniformly distributed 32-bit values (the system's random source when empty).
InitialPasswords ReadInitialPasswords(const std::vector<std::u16string>& folders,
                                      std::function<std::uint32_t()> random = {});

std::array<std::int32_t, kDefaultUsers> Digests(const InitialPasswords& passwords);

// Writes the generated passwords (none: no file), readable by the owner only from its
// creation on; the file is complete on disk when this returns true. False, with `error`
// (when given) telling why, when it could not be written: a file this call created is then
// removed.
[[nodiscard]] bool WriteGeneratedPasswords(const std::filesystem::path& file,
                                           const InitialPasswords& passwords,
                                           const UserStore& store,
                                           std::error_code* error = nullptr);

}  // namespace vyr4::users
