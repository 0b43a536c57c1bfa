// Code-to-text tables: codes of the installation (error letters, trip types, device state
// bits, schedule numbers, weekdays, months) turned into language texts of a table.
// Thread: any thread (reads an immutable table).
#pragma once

#include <cstdint>
#include <string>

#include "lib/lang/language_table.h"

namespace vyr4 {

// Error letter 'A'..'Z' and the codes -1, -2 as text; 79, 85, 88 give the empty text, other
// codes "Error# <code>".
std::u16string geterrortext(const LanguageTable& table, std::int16_t code, bool base);
std::u16string getfahrttyptext(const LanguageTable& table, std::uint8_t tripType, bool base);
// The texts of the set bits joined by " / "; "OK" when no bit is set.
std::u16string state2string(const LanguageTable& table, std::uint8_t bits, bool base);
// The texts of the set bits joined by " / "; empty when no bit is set.
std::u16string substate2string(const LanguageTable& table, std::uint8_t bits, bool base);
// As substate2string for bits 0..4; higher bits are ignored.
std::u16string belt2string(const LanguageTable& table, std::uint8_t bits, bool base);
// -2 and -1 as language texts, 0..511 as "#1".."#512", anything else "???".
std::u16string schedule2txt(const LanguageTable& table, int schedule, bool base);
// Weekday 1..7 as text, anything else "---".
std::u16string weekdaystr(const LanguageTable& table, int weekday, bool base);
// Month 1..12 as text, anything else "---".
std::u16string monthstr(const LanguageTable& table, int month, bool base);

}  // namespace vyr4
