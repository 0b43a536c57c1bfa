// Walks the fields of a parameter string in one pass: field 0, 1, 2 ... split into key and
// value exactly as decodepar and decodeval do, ending at the first empty key. Decoders of
// records use it so a long string costs one pass, not one scan per field.
// Thread: any thread (works on a caller-owned view).
#pragma once

#include <string_view>

namespace vyr4 {

template <typename Char>
class ParamWalk {
 public:
  using View = std::basic_string_view<Char>;

  explicit ParamWalk(View text) : text_(text) {}

  // The next field with a non-empty key; false at the first field whose key is empty (also
  // when the fields are used up).
  bool next(View& key, View& value) {
    View field = nextField();
    const std::size_t eq = field.find(Char('='));
    key = field.substr(0, eq);
    value = eq == View::npos ? View() : field.substr(eq + 1);
    return !key.empty();
  }

 private:
  // As decodepar(text, n) for n = 0, 1, 2 ...: a last field without ";" counts only as field 0.
  View nextField() {
    const bool first = index_++ == 0;
    if (pos_ == View::npos) return {};
    const std::size_t end = text_.find(Char(';'), pos_);
    if (end == View::npos) {
      const View rest = first ? text_.substr(pos_) : View();
      pos_ = View::npos;
      return rest;
    }
    const View field = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return field;
  }

  View text_;
  std::size_t pos_ = 0;
  std::size_t index_ = 0;
};

}  // namespace vyr4
