#include "server/services/users/login_profile.h"

#include <algorithm>

namespace vyr4::users {
namespace {

constexpr std::uint8_t kCounts = 0x02;  // active bit 1: the profile counts at login

bool Counts(const vyruserprofil& profile) {
  return (profile.active & kCounts) != 0;
}

}  // namespace

// Every login walks the whole table when nobody matches, so the walk is kept to a compare of
// numbers per user: the digest rules out nearly every user before a name is compared.
int FindUser(const UserStore& store, std::string_view name, std::int32_t digest) {
  int n = 0;
  for (const vyruser& user : store.users) {
    if (user.pwd == digest && user.active != 0 && user.name == name) return n;
    ++n;
  }
  return -1;
}

vyruserprofil CalcLoginProfile(const UserStore& store, int user, std::uint64_t workstation) {
  if (user < 0 || user >= kUsers) return {};
  const auto& slots = store.users[static_cast<std::size_t>(user)].profil_id;
  for (const std::int32_t p : slots) {
    if (p < 0 || p >= kProfiles) return {};
    const vyruserprofil& profile = store.profiles[static_cast<std::size_t>(p)];
    if (Counts(profile) && (profile.isvyr4master != 0 || profile.isadmin != 0)) return profile;
  }
  bool allowed = false;
  bool everywhere = false;
  for (const std::int32_t p : slots) {
    const vyruserprofil& profile = store.profiles[static_cast<std::size_t>(p)];
    if (!Counts(profile)) continue;
    if (profile.allworkstations != 0) {
      allowed = everywhere = true;
      break;
    }
    // A workstation is never 0: an unreadable identifier must not match a list's empty slots.
    if (workstation != 0 &&
        std::find(profile.wsid.begin(), profile.wsid.end(), workstation) != profile.wsid.end())
      allowed = true;
  }
  if (!allowed) return {};
  vyruserprofil result;
  result.wsid[0] = workstation;
  result.allworkstations = everywhere ? 1 : 0;
  for (const std::int32_t p : slots) {
    const vyruserprofil& profile = store.profiles[static_cast<std::size_t>(p)];
    if (!Counts(profile)) continue;
    result.active = 2;
    result.name = result.name.empty() ? profile.name : result.name + "/" + profile.name;
    if (profile.autologoff > 0 && profile.autologoff > result.autologoff)
      result.autologoff = profile.autologoff;
    for (std::size_t w = 0; w < result.rights.size(); ++w) result.rights[w] |= profile.rights[w];
    result.AllAppOpt |= profile.AllAppOpt;
  }
  return result;
}

}  // namespace vyr4::users
