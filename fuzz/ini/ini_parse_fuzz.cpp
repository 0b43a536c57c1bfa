// INI reader: any bytes parse without a crash; what the writer makes of the store parses back
// to a store that is written as exactly the same bytes; the value readers take any text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/ini/ini_format.h"
#include "lib/ini/ini_values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vyr4::IniStore first;
  vyr4::parseIni(bytes, first);
  const std::string written = vyr4::formatIni(first);

  vyr4::IniStore second;
  vyr4::parseIni(written, second);
  if (second.sectionCount() != first.sectionCount()) std::abort();
  for (int s = 0; s < first.sectionCount(); ++s) {
    if (second.section(s) != first.section(s)) std::abort();
    if (second.findSection(first.section(s)) != first.findSection(first.section(s))) std::abort();
  }
  for (const auto& e : second.entries()) {
    if (e.section < 0 || e.key.empty()) std::abort();
    const int found = first.findEntry(e.section, e.key);
    if (found >= 0 && second.findEntry(e.section, e.key) >= 0 &&
        first.entry(found).value != second.entry(second.findEntry(e.section, e.key)).value) {
      std::abort();
    }
  }
  if (vyr4::formatIni(second) != written) std::abort();

  (void)vyr4::readTolerantFloat(bytes);
  (void)vyr4::readDateTimeText(bytes);
  return 0;
}
