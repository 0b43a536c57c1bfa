// The settings keys of the remote settings protocol: how each key's value is read from and
// written to a settings record, and the two record dumps.
//
// Encodings: numbers in decimal (ProtocolNumber on the way in), flags "0"/"1" (any number
// other than 0 stores 1), bytes as their low 8 bits, texts in UTF-8, the settings password in
// the system's 8-bit code page (Windows-1252).
// Thread: pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/settings/ovano_properties.h"
#include "server/core/settings/settings_owner.h"

namespace vyr4 {

struct SettingsField {
  std::string_view key;  // 8 characters, blanks included
  std::string (*get)(const OvanoProperties&);
  void (*set)(OvanoProperties&, std::string_view value);
};

// The field of a single-value key ("canport ", "password", ...); nothing for other keys,
// the "CCwl" keys included.
const SettingsField* FindSettingsField(std::string_view key);

// "set CCwl0012 2": controller n's entry of `p`.
std::string ControllerLine(const OvanoProperties& p, int n);

// The dump of the live record: the settings, "selcust", the password, one line per customer
// entry in `customers` (already formatted, the current customer's "9999" entry last), the
// controllers 1 to 254, the technician flag and the mail settings.
std::vector<std::string> LiveDumpLines(const OvanoProperties& p,
                                       const std::vector<std::u16string>& customers);

// The dump of the temporary record: no "selcust", no customer list.
std::vector<std::string> TempDumpLines(const OvanoProperties& p);

// Longest body of the "OvanData" dump before the next cell is left out.
inline constexpr std::size_t kOvanDataSoftLimit = 65000;

// "set OvanData " + "edit1=..;edit2=..;row1=..;col1=..;" + "dataCCRRRR=text;" for every cell
// below the header row, in the system's 8-bit code page. Cells stop once the body is longer
// than kOvanDataSoftLimit, and before a cell that would not fit a hub frame.
std::string OvanDataReply(const ConnectionDisplay& display);

}  // namespace vyr4
