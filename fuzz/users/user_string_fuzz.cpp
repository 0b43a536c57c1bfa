// Decodes arbitrary bytes as user, profile and access-group strings; checks that the one-pass
// field walk splits exactly as decodeparraw/decodevalraw do and that a decoded user survives
// being written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/text/params.h"
#include "lib/users/access_group_string.h"
#include "lib/users/param_walk.h"
#include "lib/users/profile_string.h"
#include "lib/users/user_string.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void checkWalk(std::string_view text) {
  vyr4::ParamWalk<char> walk(text);
  std::string_view key;
  std::string_view value;
  for (int n = 0;; ++n) {
    std::string field = vyr4::decodeparraw(text, n);
    const std::string expectedValue = vyr4::decodevalraw(field);
    const bool more = walk.next(key, value);
    require(more == !field.empty());
    if (!more) return;
    require(key == field && value == expectedValue);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkWalk(text);
  const vyr4::vyruser user = vyr4::decodeuser(text);
  if (vyr4::isUserNumber(user.usernr)) require(vyr4::decodeuser(vyr4::calcuserstr(user)) == user);
  (void)vyr4::decodeuserprof(text);
  (void)vyr4::decodeaccessgroupstr(text);
  return 0;
}
