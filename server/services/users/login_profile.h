// Who logs in and with which rights: the user a login names and the effective profile that
// user has on the workstation (pure functions over the store; the heart of every program's
// rights).
// Thread: any thread holding the store.
#pragma once

#include <cstdint>
#include <string_view>

#include "server/services/users/user_store.h"

namespace vyr4::users {

// The lowest active user with exactly this name and digest; -1 when none.
int FindUser(const UserStore& store, std::string_view name, std::int32_t digest);

// The effective profile of `user` on `workstation`: a master or administrator profile (active
// bit 1) in the user's slots as it stands; otherwise, when a counting profile is valid on all
// workstations or lists this one, the merge of all counting profiles (active 2, number 0,
// names joined by "/", the largest autologoff, rights and AllAppOpt OR-ed, wsid[0] the
// workstation); otherwise, and for a user number out of range, the empty profile. Workstation
// 0 (an unreadable identifier) is in no profile's list.
vyruserprofil CalcLoginProfile(const UserStore& store, int user, std::uint64_t workstation);

}  // namespace vyr4::users
