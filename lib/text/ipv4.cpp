/*
 * Converts between dotted IPv4 text and the packed vyrip_stuct in both directions. Reading scans
 * once for dots, puts the first dotted number in the top byte and moves down one byte per number.
 * Writing prints each byte through part(i).
 */
#include "lib/text/ipv4.h"

#include "lib/text/convert.h"

namespace vyr4 {
namespace {

template <typename Char>
vyrip_stuct read_dotted(std::basic_string_view<Char> text) {
  vyrip_stuct ip;
  if (text.size() < 7 || text.size() > 15) return ip;
  int number = 0;  // the next dotted number to fill, 0 = first
  std::size_t begin = 0;
  auto put = [&](std::basic_string_view<Char> part) {
    const auto v = static_cast<std::uint32_t>(StrToIntDef(part, 0)) & 0xFF;
    ip.value |= v << (8 * (3 - number));
    ++number;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != Char('.')) continue;
    put(text.substr(begin, i - begin));
    begin = i + 1;
    if (number == 3) {
      put(text.substr(begin));
      break;
    }
  }
  return ip;
}

}  // namespace

vyrip_stuct UniToVyrIP(std::u16string_view text) {
  return read_dotted(text);
}
vyrip_stuct UniToVyrIP(std::string_view text) {
  return read_dotted(text);
}

std::string ipv4_text(vyrip_stuct ip) {
  std::string out;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) out += '.';
    out += std::to_string(ip.part(i));
  }
  return out;
}

std::u16string VyrIPToUniP(vyrip_stuct ip) {
  const std::string text = ipv4_text(ip);
  // Digits and dots are ASCII, so widening each char gives the same UTF-16 text.
  return std::u16string(text.begin(), text.end());
}

}  // namespace vyr4
