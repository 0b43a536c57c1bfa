/*
 * Reads and writes the fields of one language record in place, all multi-byte values
 * little-endian. The view reads the number, language and text from a fixed-size span it does not
 * own. encodeLanguageRecord writes the same layout, so a view over its bytes gives back the same
 * number and language, and the text cut to 60 units and ended at its first 0 unit.
 */
#include "lib/lang/language_record.h"

#include <algorithm>

namespace vyr4 {

std::uint16_t LanguageRecordView::number() const {
  // Low byte first: bytes 0x67, 0x01 give 359.
  return static_cast<std::uint16_t>(bytes_[kLanguageNumberOffset] |
                                    (bytes_[kLanguageNumberOffset + 1] << 8));
}

std::uint8_t LanguageRecordView::language() const {
  return bytes_[kLanguageLanguageOffset];
}

std::u16string LanguageRecordView::text() const {
  std::u16string text;
  for (std::size_t i = 0; i < kLanguageTextUnits; ++i) {
    const std::size_t at = kLanguageTextOffset + 2 * i;
    const auto unit = static_cast<char16_t>(bytes_[at] | (bytes_[at + 1] << 8));
    // Stops at the first 0 unit or after 60 units; the last two bytes of the record are never
    // read.
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

LanguageRecordBytes encodeLanguageRecord(std::uint16_t number, std::uint8_t language,
                                         std::u16string_view text) {
  // Zero-filled, so a text shorter than 60 units ends with a 0 unit, and bytes 0, 1 and 5 stay 0.
  LanguageRecordBytes bytes{};
  bytes[kLanguageNumberOffset] = static_cast<std::uint8_t>(number & 0xFF);
  bytes[kLanguageNumberOffset + 1] = static_cast<std::uint8_t>(number >> 8);
  bytes[kLanguageLanguageOffset] = language;
  const std::size_t units = std::min(text.size(), kLanguageTextUnits);
  for (std::size_t i = 0; i < units; ++i) {
    bytes[kLanguageTextOffset + 2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
    bytes[kLanguageTextOffset + 2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
  return bytes;
}

}  // namespace vyr4
