/*
 * Checks, lists and formats customer folder names. ListCustomerFolders keeps the directories of
 * the root not starting with ".", and stops at an iteration error with the names read so far. It
 * sorts them with ListOrder so an index means the same folder between listings.
 * FormatCustomerEntry turns such an index into a four-digit prefix plus the name.
 */
#include "server/core/settings/customer_folders.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "lib/text/convert.h"

namespace vyr4 {
namespace {

char16_t FoldAscii(char16_t c) {
  return (c >= u'a' && c <= u'z') ? c - (u'a' - u'A') : c;
}

// Compares with ASCII letters folded first, then by code unit: "apple" comes before "Banana", and
// "ABC" before "abc".
bool ListOrder(const std::u16string& a, const std::u16string& b) {
  const bool folded_less = std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](char16_t x, char16_t y) { return FoldAscii(x) < FoldAscii(y); });
  if (folded_less) return true;
  const bool folded_greater = std::lexicographical_compare(
      b.begin(), b.end(), a.begin(), a.end(),
      [](char16_t x, char16_t y) { return FoldAscii(x) < FoldAscii(y); });
  return !folded_greater && a < b;
}

}  // namespace

bool IsSafeCustomerName(std::u16string_view name) {
  if (name.empty() || name.front() == u'.') return false;
  for (const char16_t c : name) {
    if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\' || c == u'"') return false;
  }
  // The limit counts UTF-8 bytes, not code units, so a name with many non-ASCII letters can fail
  // below 255 characters.
  return uni2utf(name).size() <= kMaxCustomerNameBytes;
}

CustomerNames ListCustomerFolders(const std::u16string& root) {
  CustomerNames list;
  std::error_code ec;
  std::filesystem::directory_iterator it(uni2utf(root), ec);
  if (ec) return list;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    // An entry whose type cannot be read counts as no directory and is skipped.
    if (!it->is_directory(type_ec)) continue;
    std::u16string name = utf2uni(it->path().filename().string());
    if (name.empty() || name.front() == u'.') continue;
    list.push_back(std::move(name));
  }
  std::sort(list.begin(), list.end(), ListOrder);
  return list;
}

std::u16string FormatCustomerEntry(const CustomerNames& list, int index,
                                   const std::u16string& current) {
  const auto count = static_cast<long long>(list.size());
  if (index >= 0 && index < count) return inttostr_def(index, 4) + list[index];
  // Index 9999 stands for the current name only while four digits cannot reach a real entry.
  if (index == 9999 && count < 10000) return u"9999" + current;
  if (list.empty()) return u"";
  // Any other index, negative included, falls back to entry 0.
  return inttostr_def(0, 4) + list.front();
}

}  // namespace vyr4
