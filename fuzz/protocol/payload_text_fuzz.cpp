// Feeds arbitrary bytes to the decoders that read text from hub payloads, INI values and
// files: UTF-8, the "__hex__" form, parameter strings, the integer, hexadecimal, decimal and
// IPv4 text readers. None may crash; the UTF-16 <-> UTF-8 pair must round-trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/text/codepage.h"
#include "lib/text/convert.h"
#include "lib/text/ipv4.h"
#include "lib/text/params.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::u16string text = vyr4::utf2uni(bytes);
  check(text.size() <= bytes.size());
  check(vyr4::utf2uni(vyr4::uni2utf(text)) == text);
  check(vyr4::hex2uni(vyr4::uni2hex(text)) == text);
  (void)vyr4::hex2uni(bytes);
  (void)vyr4::decodeESC(text);
  check(vyr4::utf16_to_cp1252(vyr4::cp1252_to_utf16(bytes)) == bytes);

  for (int n = -1; n < 4; ++n) {
    std::string field = vyr4::decodeparraw(bytes, n);
    check(field.find(';') == std::string::npos);
    std::u16string wide_field = vyr4::decodepar(text, n);
    const std::string value = vyr4::decodevalraw(field);
    check(field.find('=') == std::string::npos || value.empty());
    (void)vyr4::decodeval(wide_field);
  }

  (void)vyr4::StrToIntDef(bytes, 0);
  (void)vyr4::StrToIntDef(text, 0);
  (void)vyr4::hextoint(bytes);
  (void)vyr4::hextoint64_def(bytes, 0);
  (void)vyr4::StrToDouble(bytes);
  (void)vyr4::UniToVyrIP(text);
  return 0;
}
