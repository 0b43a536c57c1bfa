// The MIME encodings a mail needs to carry any 8-bit text over SMTP: RFC 2047 encoded words
// for header texts and quoted-printable for body lines.
// Thread: any thread (pure functions).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vyr4::plat {

// Standard base64 with padding.
std::string base64(std::string_view bytes);

// `text` as "=?UTF-8?B?...?=" words of at most 64 characters each, split only between
// characters (a run of continuation bytes longer than a character is split anyway); none for
// an empty text. The words go on folded header lines, joined by CR LF and a blank.
std::vector<std::string> encodedWords(std::string_view text);

// True when `text` can stand in a header as it is: printable ASCII, at most 200 characters and
// nothing that a reader would take for the start of an encoded word.
bool isPlainHeaderText(std::string_view text);

// One body line in quoted-printable: every byte that is not printable ASCII, "=", and a blank
// at the end of the line as "=XX"; soft line breaks keep each line at 76 characters or fewer.
// A lone CR or LF inside the line is encoded, so it stays inside its line.
std::string quotedPrintableLine(std::string_view line);

}  // namespace vyr4::plat
