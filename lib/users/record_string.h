// Pieces shared by the string forms of the user, profile and access-group records: writing
// key=value; fields and recognising keys. Numbers are read with StrToIntDef (default 0).
// Thread: any thread (pure functions).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/text/convert.h"

namespace vyr4::users_detail {

inline void putText(std::string& out, std::string_view key, std::string_view value) {
  out.append(key).append("=").append(value).append(";");
}

inline void putNumber(std::string& out, std::string_view key, std::int64_t value) {
  putText(out, key, std::to_string(value));
}

// Whether a key is `prefix` followed by exactly `digits` decimal digits; the number in index.
template <typename Char>
bool indexedKey(std::basic_string_view<Char> key, std::string_view prefix, std::size_t digits,
                int& index) {
  if (key.size() != prefix.size() + digits) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (key[i] != static_cast<Char>(prefix[i])) return false;
  }
  index = 0;
  for (std::size_t i = prefix.size(); i < key.size(); ++i) {
    if (key[i] < Char('0') || key[i] > Char('9')) return false;
    index = index * 10 + static_cast<int>(key[i] - Char('0'));
  }
  return true;
}

// Whether an 8-bit or UTF-16 key equals an ASCII name.
template <typename Char>
bool keyIs(std::basic_string_view<Char> key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (key[i] != static_cast<Char>(name[i])) return false;
  }
  return true;
}

}  // namespace vyr4::users_detail
