/*
 * Keeps two texts per number, a base text and a chosen text, and records which source set each
 * chosen text. The builder fills one table record by record. Main records always set the base text
 * and set the chosen text only by the order of Source. Override records always replace the chosen
 * text. finish hands the table out and leaves the builder without one. keepNames copies a loaded
 * table only when it would lose language names that the previous table had.
 */
#include "lib/lang/language_table.h"

#include <utility>

#include "lib/lang/control_codes.h"

namespace vyr4 {

namespace {

bool isLoadableNumber(std::uint16_t number) {
  // kEmptyNumber and above are never written by a record, so gettext can map bad numbers to that
  // slot.
  return number < LanguageTable::kEmptyNumber;
}

}  // namespace

const std::u16string& LanguageTable::gettext(int number, bool base) const {
  // -5 or kTextNumbers both read the kEmptyNumber slot.
  if (number < 0 || number >= kTextNumbers) number = kEmptyNumber;
  const auto at = static_cast<std::size_t>(number);
  return base ? base_[at] : chosen_[at];
}

const std::u16string& LanguageTable::getlangname(std::uint8_t language) const {
  // Languages above kLastNamedLanguage all share its name slot.
  return names_[language > kLastNamedLanguage ? kLastNamedLanguage : language];
}

LanguageTable::Source LanguageTable::source(int number) const {
  if (number < 0 || number >= kTextNumbers) return Source::BaseOrNone;
  return source_[static_cast<std::size_t>(number)];
}

std::shared_ptr<const LanguageTable> LanguageTable::empty() {
  // Made once and then shared by every caller.
  static const std::shared_ptr<const LanguageTable> kEmpty = std::make_shared<LanguageTable>();
  return kEmpty;
}

std::shared_ptr<const LanguageTable> LanguageTable::keepNames(
    std::shared_ptr<const LanguageTable> loaded, const LanguageTable& previous) {
  std::shared_ptr<LanguageTable> merged;
  for (std::size_t l = 0; l < previous.names_.size(); ++l) {
    // Names the loaded table already has win; only missing ones are taken from previous.
    if (previous.names_[l].empty() || !loaded->names_[l].empty()) continue;
    // The copy is made only for the first missing name, so a loaded table with nothing to add is
    // returned unchanged.
    if (!merged) merged = std::make_shared<LanguageTable>(*loaded);
    merged->names_[l] = previous.names_[l];
  }
  if (!merged) return loaded;
  return merged;
}

LanguageTableBuilder::LanguageTableBuilder(std::uint8_t primary, std::uint8_t fallback)
    : table_(std::make_shared<LanguageTable>()), primary_(primary), fallback_(fallback) {}

void LanguageTableBuilder::addMainRecord(const LanguageRecordView& record) {
  using Source = LanguageTable::Source;
  const std::uint16_t n = record.number();
  if (!isLoadableNumber(n)) return;
  const std::uint8_t l = record.language();
  const bool base = l == LanguageTable::kBaseLanguage;
  // Name records of languages up to the override language are kept even when they are neither
  // primary nor fallback.
  const bool name = n == LanguageTable::kNameTextNumber && l <= LanguageTable::kOverrideLanguage;
  if (!base && !name && l != primary_ && l != fallback_) return;

  std::u16string text = record.text();
  // Names are stored before steuercodereplace, so they keep any backslash sequences.
  if (name && !text.empty()) {
    ++table_->nameCount_;
    table_->names_[l] = text;
  }
  steuercodereplace(text);
  // The steps run one after the other: with primary 0 a language-0 record sets the base
  // text and then counts as the primary language.
  if (base) {
    // A base text enters the chosen slot only while no other source has set it; a later primary or
    // fallback text replaces it.
    if (table_->source_[n] == Source::BaseOrNone) table_->chosen_[n] = text;
    table_->base_[n] = text;
  }
  if (l == primary_ && table_->source_[n] < Source::Override) {
    table_->chosen_[n] = text;
    table_->source_[n] = Source::Primary;
  }
  // A fallback text never replaces a primary text, whichever comes first in the file.
  if (l == fallback_ && table_->source_[n] < Source::Primary) {
    table_->chosen_[n] = text;
    table_->source_[n] = Source::Fallback;
  }
}

void LanguageTableBuilder::addOverrideRecord(const LanguageRecordView& record) {
  const std::uint16_t n = record.number();
  if (!isLoadableNumber(n) || record.language() != LanguageTable::kOverrideLanguage) return;
  // Override texts are not passed through steuercodereplace and leave the base text as it is.
  table_->chosen_[n] = record.text();
  table_->source_[n] = LanguageTable::Source::Override;
}

void LanguageTableBuilder::setVersion(std::uint32_t version) {
  table_->version_ = version;
}

std::shared_ptr<const LanguageTable> LanguageTableBuilder::finish() {
  // Leaves table_ null, so a second call returns null.
  return std::exchange(table_, nullptr);
}

}  // namespace vyr4
