/*
 * Writes and reads the access-group parameter string. Writing appends fields through putNumber and
 * putText; reading walks the fields once with ParamWalk and sets each known key.
 */
#include "lib/users/access_group_string.h"

#include "lib/text/convert.h"
#include "lib/users/param_walk.h"
#include "lib/users/record_string.h"

namespace vyr4 {

using users_detail::putNumber;
using users_detail::putText;

std::string calcaccessgroupstr(const vyraccessgroup& g) {
  std::string out = "cmd=group;";
  putNumber(out, "groupnr", g.groupnr);
  // An undefined group carries only its number, so "flags" then appears as 0 and no further fields
  // follow.
  if ((g.flags & vyraccessgroup::kDefined) == 0) return out + "flags=0;";
  putNumber(out, "flags", g.flags);
  putNumber(out, "parentgroup", g.parentgroup);
  putNumber(out, "rprights", g.rprights);
  putText(out, "name", g.name);
  return out;
}

vyraccessgroup decodeaccessgroupstr(std::string_view text) {
  vyraccessgroup g;
  ParamWalk<char> walk(text);
  std::string_view key;
  std::string_view value;
  while (walk.next(key, value)) {
    // Checked wherever the field stands; a text without "cmd" still decodes, unknown keys are
    // skipped and a repeated key keeps its last value.
    if (key == "cmd") {
      if (value != "group") return {};
    } else if (key == "groupnr") {
      // The cast keeps the low 8 bits, so "300" gives 44.
      g.groupnr = static_cast<std::uint8_t>(StrToIntDef(value, 0));
    } else if (key == "flags") {
      g.flags = static_cast<std::uint8_t>(StrToIntDef(value, 0));
    } else if (key == "parentgroup") {
      g.parentgroup = static_cast<std::uint8_t>(StrToIntDef(value, 0));
    } else if (key == "rprights") {
      g.rprights = static_cast<std::uint16_t>(StrToIntDef(value, 0));
    } else if (key == "name") {
      g.name = value;
    }
  }
  return g;
}

}  // namespace vyr4
