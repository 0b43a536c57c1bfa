// The user-management protocol: a client's text command (a parameter string) applied to the
// store and the request tables.
//
//   cmd=load;<any>=all;          every active user and profile (both) and every defined group
//   cmd=load;<any>=user;usernr=N / profil;profilnr=N / group;groupnr=N   one record
//   cmd=user;... / cmd=profil;... / cmd=group;...   a whole record that replaces the stored one
//
// A record replaces anything only when the number written in it lies in 1..1023 (users,
// profiles) or 0..255 (groups) and none of its texts holds CR, LF or NUL or is longer than
// 128 bytes. A user or profile without a name is stored inactive. A profile's workstation
// identifier that comes back as the low 32 bits of the stored one keeps the stored value.
// Thread: the owner's (pure over the store and the tables).
#pragma once

#include <string>
#include <string_view>

#include "server/services/users/user_requests.h"
#include "server/services/users/user_store.h"

namespace vyr4::users {

inline constexpr std::size_t kMaxTextField = 128;

struct CommandResult {
  enum Kind {
    kIgnored,  // not a command of this protocol, or from a connection out of range
    kLoad,     // requests set
    kChanged,  // a record replaced: save, write the access-group file, log `fields`
    kRefused,  // a record refused: log `fields` and `reason`
  };
  Kind kind = kIgnored;
  std::string fields;  // "cmd=user;usernr=7;" (never the digest)
  std::string reason;
};

CommandResult HandleCommand(UserStore& store, UserRequests& requests, std::string_view text,
                            int conid);

}  // namespace vyr4::users
