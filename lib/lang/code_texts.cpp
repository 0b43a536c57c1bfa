/*
 * Turns installation codes into language texts: each code is mapped to a text number through a
 * small constant table, and that number is fetched from the LanguageTable, from the base or the
 * chosen language as `base` says. Unlisted codes get a fixed answer: a general text number for
 * trip types, "Error# " and the code for errors, "---" for weekdays and months. Bit sets are
 * turned into the texts of their set bits, lowest bit first.
 */
#include "lib/lang/code_texts.h"

#include <array>

#include "lib/text/convert.h"

namespace vyr4 {

namespace {

// Pairs a code with the text number that LanguageTable::gettext takes.
struct CodeText {
  int code;
  int textNumber;
};

// Text number of code in table; -1 when the code is not listed.
template <std::size_t N>
int lookup(const std::array<CodeText, N>& table, int code) {
  // Linear search; the first matching entry wins.
  for (const CodeText& entry : table) {
    if (entry.code == code) return entry.textNumber;
  }
  return -1;
}

// The codes are character values of error letters plus -1 and -2; 'O', 'U' and 'X' are not listed
// because geterrortext answers them before the lookup.
constexpr std::array<CodeText, 25> kErrorTexts = {{
    {'A', 358}, {'B', 359}, {'C', 360}, {'D', 361}, {'E', 362}, {'F', 363}, {'G', 364},
    {'H', 365}, {'I', 387}, {'J', 366}, {'K', 367}, {'L', 368}, {'M', 369}, {'N', 370},
    {'P', 371}, {'Q', 372}, {'R', 373}, {'S', 374}, {'T', 375}, {'V', 376}, {'W', 377},
    {'Y', 378}, {'Z', 379}, {-1, 380},  {-2, 386},
}};

constexpr std::array<CodeText, 13> kTripTypeTexts = {{
    {0, 392},
    {1, 403},
    {2, 404},
    {16, 393},
    {17, 394},
    {18, 395},
    {19, 401},
    {20, 402},
    {129, 396},
    {130, 397},
    {131, 398},
    {132, 399},
    {134, 400},
}};
constexpr int kOtherTripTypeText = 405;

// Entry i is the text number for bit i, not in ascending order: bits 0x05 give texts 129 and 136.
constexpr std::array<int, 8> kStateBitTexts = {129, 130, 136, 131, 132, 133, 134, 135};
constexpr std::array<int, 8> kSubStateBitTexts = {137, 138, 139, 140, 141, 142, 143, 144};
// Only five entries, so bitList looks at bits 0 to 4 and ignores the rest.
constexpr std::array<int, 5> kBeltBitTexts = {185, 186, 187, 188, 189};

constexpr std::array<CodeText, 7> kWeekdayTexts = {{
    {1, 717},
    {2, 716},
    {3, 715},
    {4, 728},
    {5, 727},
    {6, 726},
    {7, 725},
}};
constexpr std::array<CodeText, 12> kMonthTexts = {{
    {1, 724},
    {2, 723},
    {3, 722},
    {4, 739},
    {5, 738},
    {6, 737},
    {7, 736},
    {8, 735},
    {9, 734},
    {10, 733},
    {11, 732},
    {12, 731},
}};

template <std::size_t N>
std::u16string bitList(const LanguageTable& table, const std::array<int, N>& bitTexts,
                       std::uint8_t bits, bool base) {
  std::u16string text;
  for (std::size_t bit = 0; bit < N; ++bit) {
    // N is at most 8 and bits is one byte, so the shift stays in range.
    if ((bits & (1u << bit)) == 0) continue;
    // The separator goes only between two texts, never before the first.
    if (!text.empty()) text += u" / ";
    text += table.gettext(bitTexts[bit], base);
  }
  return text;
}

}  // namespace

std::u16string geterrortext(const LanguageTable& table, std::int16_t code, bool base) {
  // Checked before the lookup, so these three letters give the empty text, not "Error# 79" and the
  // like.
  if (code == 'O' || code == 'U' || code == 'X') return {};
  const int number = lookup(kErrorTexts, code);
  if (number < 0) return u"Error# " + inttostr_def(code, 0);
  return table.gettext(number, base);
}

std::u16string getfahrttyptext(const LanguageTable& table, std::uint8_t tripType, bool base) {
  const int number = lookup(kTripTypeTexts, tripType);
  // Unlisted trip types, for example 3, get kOtherTripTypeText.
  return table.gettext(number < 0 ? kOtherTripTypeText : number, base);
}

std::u16string state2string(const LanguageTable& table, std::uint8_t bits, bool base) {
  std::u16string text = bitList(table, kStateBitTexts, bits, base);
  // Only the state bits have "OK" for no bit set; substate and belt give the empty text.
  if (text.empty()) return u"OK";
  return text;
}

std::u16string substate2string(const LanguageTable& table, std::uint8_t bits, bool base) {
  return bitList(table, kSubStateBitTexts, bits, base);
}

std::u16string belt2string(const LanguageTable& table, std::uint8_t bits, bool base) {
  return bitList(table, kBeltBitTexts, bits, base);
}

std::u16string schedule2txt(const LanguageTable& table, int schedule, bool base) {
  constexpr int kSchedules = 512;
  if (schedule == -2) return table.gettext(863, base);
  if (schedule == -1) return table.gettext(850, base);
  // Shown one-based: 0 gives "#1", 511 gives "#512".
  if (schedule >= 0 && schedule < kSchedules) return u"#" + inttostr_def(schedule + 1, 0);
  return u"???";
}

std::u16string weekdaystr(const LanguageTable& table, int weekday, bool base) {
  const int number = lookup(kWeekdayTexts, weekday);
  return number < 0 ? u"---" : table.gettext(number, base);
}

std::u16string monthstr(const LanguageTable& table, int month, bool base) {
  const int number = lookup(kMonthTexts, month);
  return number < 0 ? u"---" : table.gettext(number, base);
}

}  // namespace vyr4
