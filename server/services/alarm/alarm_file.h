// The alarm file `vyr4xalarmdat.kvd` of the customer folder: one INI section per alarm,
// "Alarm_0000" to "Alarm_0999", with the stored fields of `vyr4Alarm` in their order. Booleans
// "0"/"1", numbers decimal (32-bit fields as signed values), wide texts UTF-8, the popup text
// and address list as their bytes, the zone list as the flagged zones' two upper-case hex
// digits run together ("0A1F" flags zones 10 and 31).
//
// Free functions without state; the caller holds the table's lock.
#pragma once

#include <string>
#include <string_view>

#include "server/services/alarm/alarm_record.h"

namespace vyr4::alarm {

inline constexpr char16_t kAlarmFileName[] = u"vyr4xalarmdat.kvd";

// The zone list text of a set, and the set of a text: every whole pair of characters is a
// hexadecimal zone number (a pair that is not one gives zone 0; a last odd character is
// ignored).
std::string ZoneListText(const ZoneSet& zones);
ZoneSet ParseZoneList(std::u16string_view text);

enum class LoadResult {
  kLoaded,   // the table holds the file's alarms
  kMissing,  // no file: the table is unchanged
  kFailed,   // the file could not be read: the table is unchanged, try again later
};

// Reads alarms 0, 1, ... up to the first section whose `name` is empty or missing (that
// entry's name is emptied); every other field of a read alarm takes the file's value or its
// default (`popupcolor0` 65535, the rest 0 or empty), zone flags exactly those listed, texts
// as the file holds them. Run-time fields are left alone. For kFailed, `reason` (when given)
// says why, for the operator: "larger than ...", "more sections or entries ...", "cannot be
// read: ...".
LoadResult LoadAlarmFile(const std::u16string& path, AlarmTable& table,
                         std::string* reason = nullptr);

enum class SaveResult {
  kSaved,       // the file holds the table
  kTooLarge,    // the file would be larger than a load can read again: nothing written
  kUnreadable,  // the file holds what could not be loaded: it is left alone
  kFailed,      // the rewrite failed: the file keeps what it held
};

// Writes the alarms up to the first free entry over the file's present content; a later
// section that still holds a name gets an empty one, so loading stops there. The file is
// written only when a load can read it again. For a result other than kSaved, `reason` (when
// given) says why, for the operator.
SaveResult SaveAlarmFile(const std::u16string& path, const AlarmTable& table,
                         std::string* reason = nullptr);

}  // namespace vyr4::alarm
