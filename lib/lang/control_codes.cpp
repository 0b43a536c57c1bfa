#include "lib/lang/control_codes.h"

namespace vyr4 {

// One left-to-right pass leaves no sequence behind: each replacement puts LF or CR, never a
// backslash or a letter, between the text before and after it, so no new sequence can form.
void steuercodereplace(std::u16string& text) {
  std::size_t out = 0;
  for (std::size_t in = 0; in < text.size(); ++in) {
    char16_t c = text[in];
    if (c == u'\\' && in + 1 < text.size()) {
      const char16_t next = text[in + 1];
      if (next == u'n' || next == u'r') {
        c = next == u'n' ? u'\n' : u'\r';
        ++in;
      }
    }
    text[out++] = c;
  }
  text.resize(out);
}

}  // namespace vyr4
