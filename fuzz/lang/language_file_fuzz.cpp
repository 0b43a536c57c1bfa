// Feeds arbitrary bytes as a main language file and as an override file into a table and
// checks what every loaded table must hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "lib/lang/control_codes.h"
#include "lib/lang/language_table.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vyr4::LanguageTable;
  if (size < 2) return 0;
  const std::span<const std::uint8_t> body(data + 2, size - 2);
  vyr4::LanguageTableBuilder builder(data[0], data[1]);
  vyr4::forEachLanguageRecord(body,
                              [&](const vyr4::LanguageRecordView& r) { builder.addMainRecord(r); });
  vyr4::forEachLanguageRecord(
      body.subspan(body.size() / 2),
      [&](const vyr4::LanguageRecordView& r) { builder.addOverrideRecord(r); });
  const auto table = builder.finish();

  require(table->gettext(LanguageTable::kEmptyNumber, false).empty());
  require(table->gettext(LanguageTable::kEmptyNumber, true).empty());
  require(table->getlanganz() >= 0 &&
          static_cast<std::size_t>(table->getlanganz()) <= body.size() / vyr4::kLanguageRecordSize);
  for (int n = 0; n < LanguageTable::kTextNumbers; ++n) {
    for (bool base : {false, true}) {
      const std::u16string& text = table->gettext(n, base);
      require(text.size() <= vyr4::kLanguageTextUnits);
      require(text.find(u'\0') == std::u16string::npos);
    }
    // Main-file texts carry no control-code sequences any more.
    const std::u16string& base = table->gettext(n, true);
    if (base.find(u'\\') == std::u16string::npos) continue;
    std::u16string replaced = base;
    vyr4::steuercodereplace(replaced);
    require(replaced == base);
  }
  return 0;
}
