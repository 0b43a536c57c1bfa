/*
 * Splits a hub text frame into the sender pair, the command name and two argument values, and
 * reads those values as numbers when asked.
 */
#include "server/services/vyrserver/vyr_command.h"

#include <algorithm>

#include "lib/text/convert.h"
#include "lib/text/params.h"

namespace vyr4::vyrsrv {

VyrCommand VyrCommand::Parse(const vyr4csdatamsg& frame) {
  // Only datalen characters count, capped at the buffer's size.
  const std::string text(frame.data.data(),
                         std::min<std::size_t>(frame.datalen, frame.data.size()));
  VyrCommand c;
  c.connection = frame.conid;
  c.length = text.size();
  c.key = decodeparraw(text, 0);
  c.value0 = decodevalraw(c.key);
  c.name = decodeparraw(text, 1);
  c.value1 = decodevalraw(c.name);
  // The third pair's name is decoded only to reach its value and is not stored.
  std::string third = decodeparraw(text, 2);
  c.value2 = decodevalraw(third);
  return c;
}

std::int32_t VyrCommand::IntValue(int pair, std::int32_t def) const {
  // Any pair number other than 1 reads value2.
  return StrToIntDef(pair == 1 ? value1 : value2, def);
}

}  // namespace vyr4::vyrsrv
