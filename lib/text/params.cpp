/*
 * Extracts fields from ";"-terminated parameter text and splits a field at its first "=". One
 * template serves both the UTF-16 and the 8-bit entry points.
 */
#include "lib/text/params.h"

namespace vyr4 {
namespace {

template <typename Char>
std::basic_string<Char> field_of(std::basic_string_view<Char> text, int n) {
  if (n < 0) n = 0;
  const auto wanted = static_cast<std::size_t>(n);
  std::size_t begin = 0;
  // Skips n terminators; for "a=1;b=2;" and n = 1, begin ends at 4, the start of "b=2".
  for (std::size_t terminators = 0; terminators < wanted; ++terminators) {
    const std::size_t at = text.find(Char(';'), begin);
    if (at == text.npos) return {};
    begin = at + 1;
  }
  const std::size_t end = text.find(Char(';'), begin);
  // For "a=1;b=2" and n = 1 the second field has no ";" after it, so the result is "".
  if (end == text.npos && n > 0) return {};  // field n lacks its terminator
  return std::basic_string<Char>(text.substr(begin, end == text.npos ? text.npos : end - begin));
}

template <typename Char>
std::basic_string<Char> value_of(std::basic_string<Char>& field) {
  const std::size_t eq = field.find(Char('='));
  if (eq == field.npos) return {};
  // Only the first "=" splits, so "k=a=b" leaves the key "k" and returns "a=b".
  std::basic_string<Char> value = field.substr(eq + 1);
  field.resize(eq);
  return value;
}

}  // namespace

std::u16string decodepar(std::u16string_view text, int n) {
  return field_of(text, n);
}
std::string decodeparraw(std::string_view text, int n) {
  return field_of(text, n);
}
std::u16string decodeval(std::u16string& field) {
  return value_of(field);
}
std::string decodevalraw(std::string& field) {
  return value_of(field);
}

}  // namespace vyr4
