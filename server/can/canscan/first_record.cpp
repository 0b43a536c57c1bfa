/*
 * Finds where a scan with no stored event to resume after should start. standOnFirstRecordFrom
 * walks the recording of an hour and the later ones by name until one yields a record.
 * startWithoutStoredEvent picks an hour from the first event file's month and the history's newest
 * record. The reader is left standing on the record it found, so the caller reads on from there.
 */
#include "server/can/canscan/first_record.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/can/recording_format.h"
#include "lib/can/recording_listing.h"
#include "lib/can/recording_reader.h"
#include "lib/history/event_record.h"
#include "lib/time/datetime.h"

namespace vyr4 {

FirstRecord standOnFirstRecordFrom(TVyr4xCAN& can, const std::filesystem::path& recordings,
                                   double hour, canmsg40_stuct& frame) {
  const std::string own = candbname(hour);
  std::vector<std::string> names = recordingsAfter(recordings, own, SIZE_MAX);
  // The hour's own recording is tried first, but only when the reader finds it; the later ones
  // come from the listing with no limit on their number.
  if (can.findcan(hour, canread::kAt) == CanFindResult::Found) names.insert(names.begin(), own);
  for (const std::string& name : names) {
    const std::optional<double> fileHour = hourFromRecordingPath(name);
    if (!fileHour || can.findcan(*fileHour, canread::kAt) != CanFindResult::Found) {
      return FirstRecord::None;
    }
    const CanReadResult r = can.readcan(frame, canread::kAt, 0, 0);
    // An empty recording is passed over for the next later one; any other read result ends the
    // search with None.
    if (r == CanReadResult::End) continue;
    if (r != CanReadResult::Ok) return FirstRecord::None;
    return FirstRecord::Found;
  }
  // When recordings are there but all are empty, NoRecordYet lets the caller wait for one of them
  // to take a record.
  return names.empty() ? FirstRecord::None : FirstRecord::NoRecordYet;
}

std::optional<double> monthStartOfEventFile(const std::string& name) {
  const std::optional<EventMonth> month = eventFileMonth(name);
  if (!month) return std::nullopt;
  return encodeDate(month->year, month->month, 1);
}

std::optional<double> startWithoutStoredEvent(TVyr4xFahrtDB& store) {
  const std::vector<std::string> files = store.eventFileNames();
  std::optional<double> start = files.empty() ? std::nullopt : monthStartOfEventFile(files.front());
  if (!start) return start;
  // The newest record's event: its frame lies in the recording of its hour or a later one (the
  // gateway goes on in the newest recording while the clock stands behind it).
  (void)store.recordsBack([&](const TransportFields& record) {
    // Times that are not finite, or not after the reader's earliest time, are ignored, so such a
    // record leaves the month start in place.
    if (std::isfinite(record.eventTime) && record.eventTime > CanRecordingReader::kEarliestTime) {
      start = std::min(*start, record.eventTime);
    }
    return false;
  });
  return start;
}

}  // namespace vyr4
