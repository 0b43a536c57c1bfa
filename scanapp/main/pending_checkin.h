// The check-in on the check-in tab, kept in a small file of the data folder
// ("Vyr4ScanApp_pending.ini") from its first scan until it is saved or cancelled, so that a
// station closed, killed or cut from power finds it at its next start: the carrier, the
// contents with their sub-carriers and scan times, and, once its save has begun, the completion
// time its rows are known by and the server session that may still commit it; with it the
// station's reports that the hub link has not taken yet. A check-in whose
// save had begun may be stored: the next start asks the table before it saves what is missing;
// one whose save had not begun is listed, not saved.
// Written through a temporary file renamed into place, with an end mark as its last key;
// removed once nothing is kept. Codes are kept as hexadecimal UTF-8, so that any character a
// scanner types survives; the carrier as the station shows it. A file that does not hold a
// whole check-in with every value in range is damaged: nothing of it is taken.
// Pure file access; any thread, one caller per file at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scanapp/db/content_table.h"
#include "scanapp/main/station_file_values.h"

namespace vyr4 {

struct PendingContent {
  std::u16string content;
  std::u16string subCarrier;
  std::u16string scanned;  // the scan time as the check-in grid shows it
  bool operator==(const PendingContent&) const = default;
};

struct PendingCheckin {
  std::int32_t carrier = -1;
  // Its save has begun: some of its rows may be stored.
  bool saving = false;
  double complete = 0;  // day count; set once its save has begun
  std::vector<PendingContent> contents;
  DbSession session;  // id 0: none known
  // Lines typed on the tab after it and not yet handled (they waited for the database).
  std::vector<std::u16string> typed;
  // Reports to the scan host that the hub link has not taken yet, in order.
  std::vector<std::string> reports;
  bool operator==(const PendingCheckin&) const = default;
};

// The file in the folder `iniDir` (ends with a separator).
std::u16string pendingCheckinFile(const std::u16string& iniDir);
// False with the system's reason in `reason`.
[[nodiscard]] bool WritePendingCheckin(const std::u16string& file, const PendingCheckin& pending,
                                       std::string* reason = nullptr);
// Nothing when there is no file or it does not hold a whole check-in; `state` tells which.
std::optional<PendingCheckin> ReadPendingCheckin(const std::u16string& file,
                                                 NoteState* state = nullptr);
// False with the system's reason when the file is still there.
[[nodiscard]] bool RemovePendingCheckin(const std::u16string& file, std::string* reason = nullptr);

}  // namespace vyr4
