// What the check-out tab holds that the table may not: the step whose outcome is not known yet
// and the check-out scans not applied yet, kept in a small file of the data folder
// ("Vyr4ScanApp_checkout.ini") so that a station closed or ended meanwhile finds them at its
// next start, applies them and lists them until then. The step keeps what redoes it on another
// run: its kind, the rows it changes (the selection's `cnt`, or the data view and the row), the
// content, location and user it writes, and the report it leads to; with it the server session
// that may still commit it. Every check-out change ORs bits and sets times, so a step redone
// once its old session is ended changes nothing twice.
// Written through a temporary file renamed into place, with an end mark as its last key;
// removed once nothing is held. Codes are kept as hexadecimal UTF-8, carriers as the station
// shows them. A file that does not hold a whole step and list with every value in range is
// damaged: nothing of it is taken.
// Pure file access; any thread, one caller per file at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scanapp/db/content_table.h"
#include "scanapp/main/station_file_values.h"

namespace vyr4 {

struct CheckoutStep {
  enum class Kind {
    kMark = 1,      // marks the selection's row of `content` (every row with `all`)
    kComplete = 2,  // completes the selection, then reports `dealt` of `carrier`
    kManual = 3,    // checks out row `cnt` of data view `view` by hand
  };
  Kind kind = Kind::kMark;
  std::u16string content;
  std::u16string location;
  std::u16string name;
  bool confirm = false;
  bool all = false;
  int dealt = 0;
  std::int32_t carrier = -1;
  double latestCheckout = 0;  // day count
  std::int64_t cnt = 0;
  int view = 0;
  std::vector<std::int64_t> rows;  // the selection's `cnt`, in order
  // Taken from the file: the selection (or the view) is read again before the step is redone.
  bool fromFile = false;
  bool operator==(const CheckoutStep&) const = default;
};

struct HeldCheckout {
  std::optional<CheckoutStep> step;
  DbSession session;  // may still commit the step; id 0: none known
  std::vector<std::u16string> unapplied;
  bool empty() const { return !step && unapplied.empty(); }
  bool operator==(const HeldCheckout&) const = default;
};

// The file in the folder `iniDir` (ends with a separator).
std::u16string heldCheckoutFile(const std::u16string& iniDir);
// False with the system's reason in `reason`.
[[nodiscard]] bool WriteHeldCheckout(const std::u16string& file, const HeldCheckout& held,
                                     std::string* reason = nullptr);
// Nothing when there is no file or it does not hold a whole step and list; `state` tells which.
std::optional<HeldCheckout> ReadHeldCheckout(const std::u16string& file,
                                             NoteState* state = nullptr);
// False with the system's reason when the file is still there.
[[nodiscard]] bool RemoveHeldCheckout(const std::u16string& file, std::string* reason = nullptr);

}  // namespace vyr4
