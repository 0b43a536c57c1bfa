// The value encodings of the station's own small files (the check-in and the check-out steps
// kept over a restart): codes as hexadecimal UTF-8, so that any character a scanner types
// survives an INI file, numbered keys, whole numbers read strictly, and the removal of such a
// file. Pure functions and file access; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "lib/ini/ini_file.h"
#include "scanapp/db/content_table.h"

namespace vyr4 {

// `text` as UTF-8, each byte as two upper-case hexadecimal digits.
std::string hexOfText(const std::u16string& text);
// The text `hex` encodes; nothing when it is not whole pairs of upper-case hexadecimal digits.
std::optional<std::u16string> textOfHex(const std::string& hex);
// `name` followed by `index` ("Content3").
std::u16string numberedKey(const char16_t* name, std::size_t index);
// The whole number `text` is; nothing when it is none or has anything after it.
std::optional<std::int64_t> wholeNumberOf(const std::string& text);
// `ini` empty, writing to `file` (an old one is replaced whole).
void startStationFile(TVyr4xIni& ini, const std::u16string& file);
// The server session that may still commit, as keys "Session" and "ServerStart" of `section`;
// nothing when either is not a whole number.
[[nodiscard]] bool writeSession(TVyr4xIni& ini, std::u16string_view section,
                                const DbSession& session);
std::optional<DbSession> readSession(const TVyr4xIni& ini, std::u16string_view section);
// Removes `file` when it is there; false when it is still there.
[[nodiscard]] bool removeStationFile(const std::u16string& file);

}  // namespace vyr4
