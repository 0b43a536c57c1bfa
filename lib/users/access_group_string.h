// String form of the access-group record ("cmd=group;..."), both directions.
// Thread: any thread (pure functions).
#pragma once

#include <string>
#include <string_view>

#include "lib/users/user_records.h"

namespace vyr4 {

// "cmd=group;groupnr=N;" and, for a defined group (flags bit 0), flags, parentgroup,
// rprights and name; otherwise "flags=0;".
std::string calcaccessgroupstr(const vyraccessgroup& group);

// Decodes on the 8-bit string directly. A "cmd" other than "group" gives the empty group.
vyraccessgroup decodeaccessgroupstr(std::string_view text);

}  // namespace vyr4
