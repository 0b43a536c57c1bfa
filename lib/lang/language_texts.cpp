/*
 * Keeps a component's shared language table and version, loading through the store and keeping
 * earlier names where a load has none.
 */
#include "lib/lang/language_texts.h"

namespace vyr4 {

LanguageTexts::LanguageTexts(LanguageStore& store)
    : store_(&store), table_(LanguageTable::empty()) {}

int LanguageTexts::loadlang(const LanguageDirs& dirs, std::uint8_t primary, std::uint8_t fallback) {
  const LanguageLoad load = store_->load(dirs, primary, fallback);
  table_ = LanguageTable::keepNames(load.table, *table_);
  if (const auto version = table_->version()) version_ = *version;
  return static_cast<int>(load.result);
}

void LanguageTexts::loadInitial(const LanguageDirs& dirs) {
  loadlang(dirs, 0, 0);
  // Resets any version the initial load took from the override header.
  version_ = 0;
}

}  // namespace vyr4
