// History time: how far the site's own time went on in the transport history, told from the
// records alone, so that no step of the clock decides it. It is the sum of the gaps between the
// times of consecutive records, each gap capped at kHistoryGapCap and a gap back counted as
// none: a step of the clock ahead adds at most the cap, a step back nothing, a quiet night the
// cap, two days of traffic two days.
//
// A record's time is that of the event that made it: its `eventTime`, but for an end's copy
// (0x0008), which keeps the event of the record it copies and was made at its `lastTime`.
// Closing copies (0x0080: another transport's record, those of an index rebuild with their old
// times) count no time, nor do damaged records and a repair's placeholders.
// Thread: any (pure functions); TransportHistory::firstWithinHistoryTime on the store's thread.
#pragma once

#include <optional>

#include "lib/history/transport_record.h"

namespace vyr4 {

// Transits take minutes and a busy site makes a record every few minutes, so every gap of its
// traffic counts in full; a gap of more than an hour is a quiet time or a step of the clock.
inline constexpr double kHistoryGapCap = 1.0 / 24;

// The time record `r` was made at; none when it counts no time.
std::optional<double> historyTimeOf(const TransportFields& r);
// The history time from a record of time `earlier` to the next of time `later`: 0 to the cap.
double historyGap(double earlier, double later);

}  // namespace vyr4
