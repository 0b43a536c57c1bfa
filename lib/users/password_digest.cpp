#include "lib/users/password_digest.h"

#include "lib/text/codepage.h"

namespace vyr4 {

// The password goes through UTF-8 (one sequence per UTF-16 unit) and back into the code
// page; that round trip gives the same bytes as converting each unit to the code page.
std::int32_t calcpassword(std::u16string_view password) {
  const std::string bytes = utf16_to_cp1252(password);
  std::uint32_t h = PasswordDigestConstants::kInitialDigest;
  std::uint32_t m = PasswordDigestConstants::kInitialMultiplier;
  for (std::size_t i = 1; i <= bytes.size(); ++i) {
    const auto c = static_cast<std::uint32_t>(static_cast<std::int32_t>(
        static_cast<std::int8_t>(bytes[i - 1])));  // signed byte, sign-extended
    const std::uint32_t p = c * m;
    h = h ^ (p << ((2 * i) % 16)) ^ PasswordDigestConstants::kStep;
    m = c;
  }
  return static_cast<std::int32_t>(h);
}

}  // namespace vyr4
