// The INI file format: the byte-level reader that fills an IniStore and the writer that turns
// a store back into the file's bytes.
//
// Reading: CR and LF each end a line; blanks outside values are dropped; "[name]" starts a
// section; key "=" value adds an entry (everything after the first "=" up to the line end is
// the value, blanks, "=", "[" and "]" included); no comment syntax; nothing is merged; a
// leading UTF-8 byte-order mark is skipped; a last line without line end still counts. At the
// store's limits further headers rename the last section and further entries overwrite the
// last entry (the result reports that something was lost).
//
// Writing: every section's header, then its entries with a non-empty key, in slot order, each
// line ended by CR LF, no byte-order mark. Entries before the first header are not written.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "lib/ini/ini_store.h"

namespace vyr4 {

struct IniParseResult {
  bool overflow = false;  // more sections or entries than the store can hold
};

// Appends what `bytes` holds to `store` (normally cleared before).
IniParseResult parseIni(std::string_view bytes, IniStore& store);

// The file's bytes for the store.
std::string formatIni(const IniStore& store);

// Whether a name can be written as a key or section name and read back unchanged in its
// role: no "=", "[", "]", CR or LF.
bool isWritableIniName(std::string_view name);
// Whether a value can be written and read back as one value: no CR or LF.
bool isWritableIniValue(std::string_view value);

}  // namespace vyr4
