// The check-in whose save has an unknown outcome, kept in a small file of the data folder
// ("Vyr4ScanApp_pending.ini") so that a station closed or ended meanwhile finds it at its next
// start and resolves it: the carrier, the completion time its rows are known by, the contents
// with their sub-carriers and scan times, and the server session that may still commit it.
// Written through a temporary file renamed into place; removed once the outcome is known.
// Codes are kept as hexadecimal UTF-8, so that any character a scanner types survives.
// Pure file access; any thread, one caller per file at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scanapp/db/content_table.h"

namespace vyr4 {

struct PendingContent {
  std::u16string content;
  std::u16string subCarrier;
  std::u16string scanned;  // the scan time as the check-in grid shows it
};

struct PendingCheckin {
  std::int32_t carrier = -1;
  double complete = 0;  // day count
  std::vector<PendingContent> contents;
  DbSession session;  // id 0: none known
};

// The file in the folder `iniDir` (ends with a separator).
std::u16string pendingCheckinFile(const std::u16string& iniDir);
[[nodiscard]] bool WritePendingCheckin(const std::u16string& file, const PendingCheckin& pending);
// Nothing when there is no file or it does not hold a whole check-in.
std::optional<PendingCheckin> ReadPendingCheckin(const std::u16string& file);
// False when the file is still there.
[[nodiscard]] bool RemovePendingCheckin(const std::u16string& file);

}  // namespace vyr4
