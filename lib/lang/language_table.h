// The language texts of one load: for every text number 0..2047 the chosen-language text and
// the base-language (language 0) text, where each chosen text came from, the language names
// with their count, and the version header of the common override file.
//
// A table is immutable once LanguageTableBuilder::finish has returned it, so every component
// that loaded the same files shares one table (std::shared_ptr<const LanguageTable>).
// Thread: any thread once built; a builder belongs to the thread that fills it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lib/lang/language_record.h"

namespace vyr4 {

class LanguageTable {
 public:
  static constexpr int kTextNumbers = 2048;
  static constexpr int kEmptyNumber = 2047;  // never loaded; stands for every unknown number
  static constexpr int kLanguageNames = 256;
  static constexpr std::uint8_t kBaseLanguage = 0;
  static constexpr std::uint8_t kOverrideLanguage = 253;
  static constexpr std::uint8_t kLastNamedLanguage = 252;  // getlangname clamps to it
  static constexpr std::uint16_t kNameTextNumber = 1;      // text 1 of a language is its name

  // Where a chosen-language text came from; a source only gives way to a higher one.
  enum class Source : std::uint8_t { BaseOrNone = 0, Fallback = 1, Primary = 2, Override = 3 };

  // The text of number (2047, the empty text, for numbers outside 0..2047).
  const std::u16string& gettext(int number, bool base) const;
  // Number of language-name records the load met.
  int getlanganz() const { return nameCount_; }
  // The name of a language; numbers above 252 count as 252.
  const std::u16string& getlangname(std::uint8_t language) const;
  // Header of the common override file when this load read one.
  std::optional<std::uint32_t> version() const { return version_; }
  Source source(int number) const;

  // An empty table (no texts, no names, count 0).
  static std::shared_ptr<const LanguageTable> empty();

  // loaded, with the names of previous filled in where loaded has none (names are never
  // emptied by a load). Returns loaded itself when there is nothing to fill in.
  static std::shared_ptr<const LanguageTable> keepNames(std::shared_ptr<const LanguageTable> loaded,
                                                        const LanguageTable& previous);

 private:
  friend class LanguageTableBuilder;

  std::array<std::u16string, kTextNumbers> chosen_;
  std::array<std::u16string, kTextNumbers> base_;
  std::array<Source, kTextNumbers> source_{};
  std::array<std::u16string, kLanguageNames> names_;
  int nameCount_ = 0;
  std::optional<std::uint32_t> version_;
};

// Fills a new table from the records of the main file, then those of the override files.
// The chosen-language text of a number comes from an override record (language 253 in an
// override file), else the primary language, else the fallback language, else language 0,
// whatever the order of the records; among records of one level the last wins.
class LanguageTableBuilder {
 public:
  LanguageTableBuilder(std::uint8_t primary, std::uint8_t fallback);

  // A record of the main language file; control codes of its text are replaced.
  void addMainRecord(const LanguageRecordView& record);
  // A record of an override file: only language 253 counts; the text is taken as written.
  void addOverrideRecord(const LanguageRecordView& record);
  void setVersion(std::uint32_t version);

  // The finished table; the builder is empty afterwards.
  std::shared_ptr<const LanguageTable> finish();

 private:
  std::shared_ptr<LanguageTable> table_;
  std::uint8_t primary_;
  std::uint8_t fallback_;
};

}  // namespace vyr4
