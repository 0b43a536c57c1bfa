// The language state one component holds: the shared table of its last load and the language
// version. Language names and the version stay from earlier loads where a load does not
// replace them.
// Thread: the thread that owns the component.
#pragma once

#include <cstdint>
#include <memory>

#include "lib/lang/language_store.h"

namespace vyr4 {

class LanguageTexts {
 public:
  // Starts with the empty table; loads go through store (which must outlive this object).
  explicit LanguageTexts(LanguageStore& store = LanguageStore::shared());

  // Loads the texts of primary with fallback; returns 0, 1 or 5 (LoadLangResult).
  int loadlang(const LanguageDirs& dirs, std::uint8_t primary, std::uint8_t fallback);
  // The load a component makes when it is built: languages 0 and 0, version left at 0.
  void loadInitial(const LanguageDirs& dirs);

  const LanguageTable& table() const { return *table_; }
  std::uint32_t version() const { return version_; }

 private:
  LanguageStore* store_;
  std::shared_ptr<const LanguageTable> table_;
  std::uint32_t version_ = 0;
};

}  // namespace vyr4
