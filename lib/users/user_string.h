// String form of the user record ("cmd=user;..."), both directions.
// Thread: any thread (pure functions).
#pragma once

#include <string>
#include <string_view>

#include "lib/users/user_records.h"

namespace vyr4 {

// "cmd=user;" and the fields; a user number above 1023 gives "cmd=user;usernr=0;active=0;".
std::string calcuserstr(const vyruser& user);

// Decodes on the 8-bit string directly; text values stay bytes. A "cmd" other than "user"
// gives the empty user; unknown keys are ignored; a present but unreadable "accgroup"n
// gives 255.
vyruser decodeuser(std::string_view text);

}  // namespace vyr4
