// The 128-byte record of the language files: text number, language number and a text of at
// most 60 UTF-16LE code units. Reader and writer of one record, and the walk over the records
// of a file body (a trailing part shorter than a record is ignored).
// Thread: any thread (pure functions over caller-owned bytes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vyr4 {

inline constexpr std::size_t kLanguageRecordSize = 128;
inline constexpr std::size_t kLanguageNumberOffset = 2;    // u16 LE text number
inline constexpr std::size_t kLanguageLanguageOffset = 4;  // u8 language number
inline constexpr std::size_t kLanguageTextOffset = 6;      // UTF-16LE, 0-terminated
inline constexpr std::size_t kLanguageTextUnits = 60;
static_assert(kLanguageTextOffset + 2 * kLanguageTextUnits + 2 == kLanguageRecordSize);

using LanguageRecordBytes = std::array<std::uint8_t, kLanguageRecordSize>;

// Read access to one record in place.
class LanguageRecordView {
 public:
  explicit LanguageRecordView(std::span<const std::uint8_t, kLanguageRecordSize> bytes)
      : bytes_(bytes) {}

  std::uint16_t number() const;
  std::uint8_t language() const;
  // The text up to the first 0 code unit, at most 60 units.
  std::u16string text() const;

 private:
  std::span<const std::uint8_t, kLanguageRecordSize> bytes_;
};

// One record; a text longer than 60 units is cut. Uninterpreted bytes are written as 0.
LanguageRecordBytes encodeLanguageRecord(std::uint16_t number, std::uint8_t language,
                                         std::u16string_view text);

// Calls visit(LanguageRecordView) for each whole record of body, in order.
template <typename Visit>
void forEachLanguageRecord(std::span<const std::uint8_t> body, Visit&& visit) {
  const std::size_t count = body.size() / kLanguageRecordSize;
  for (std::size_t i = 0; i < count; ++i) {
    visit(LanguageRecordView(body.subspan(i * kLanguageRecordSize).first<kLanguageRecordSize>()));
  }
}

}  // namespace vyr4
