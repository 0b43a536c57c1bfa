// The user data store of the user service: every user, user profile and access group of the
// installation, the access-group data version and whether the data is loaded; the user data
// file `vyr4xuserdat.kvd` (an INI file in the customer folder) read and written key by key;
// the installation's default data.
//
// The file holds the users' password digests: a save creates it and keeps it at mode 0600.
// Thread: the owner's (the user service, under its lock).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "lib/users/user_records.h"

namespace vyr4::users {

inline constexpr int kUsers = 1024;
inline constexpr int kProfiles = 1024;
inline constexpr int kGroups = 256;
inline constexpr int kDefaultUsers = 6;
inline constexpr char kUserDataFileName[] = "vyr4xuserdat.kvd";
inline constexpr std::uint8_t kNoGroup = 255;
inline constexpr std::uint8_t kGroupPublished = 0x02;  // flags bit 1

struct UserStore {
  std::array<vyruser, kUsers> users;
  std::array<vyruserprofil, kProfiles> profiles;
  std::array<vyraccessgroup, kGroups> groups;
  std::int32_t dataversion = 0;
  bool loaded = false;

  // Every record empty, users and profiles numbered by their index.
  void Clear();
};

enum class LoadResult {
  kLoaded,      // read from the file
  kMissing,     // no file: the store is cleared, the caller builds the defaults
  kUnreadable,  // the file exists but could not be read: the store is cleared
};

// Clears the store and reads the file (users with an empty name read inactive; a profile
// without a name reads nothing else; a group without bit 0 reads only its flags). Marks the
// store loaded unless the file is missing.
LoadResult LoadUserData(UserStore& store, const std::filesystem::path& file);

// Writes every active record, marks records that became inactive as inactive in the file
// (their other keys stay), all eight access-group slots of each user, and `dataversion`;
// then rewrites the file at mode 0600. False when the file could not be written.
[[nodiscard]] bool SaveUserData(const UserStore& store, const std::filesystem::path& file);

// The default data on a cleared store: users and profiles 1..6, group 0. `digests` are the
// password digests of the six default users.
void SetDefaultUserData(UserStore& store, const std::array<std::int32_t, kDefaultUsers>& digests);

// "user_0007", "userprofil_0007", "accessgroup007".
std::u16string UserSection(int number);
std::u16string ProfileSection(int number);
std::u16string GroupSection(int number);

}  // namespace vyr4::users
