// The check, at a start, that the monthly event files join up: the CAN scanner writes the
// events of one file after another, and resumes after the last event of the newest file. A
// power cut may cut the tail of a month's file while the next month's file keeps its first
// events; the frames whose events that tail held would then never be derived again, and their
// transports never reach the history.
//
// A join is cut when a frame recorded after the frame of the earlier file's last event and
// before the frame of the later file's first event gives an event (one of its frame alone: an
// event that comes from the derivation's memory too may come anew for a frame that gave none).
// Then the later file, and every one after it, is set aside whole in "Event-Data/damaged": the
// scan resumes after the earlier file's last event and derives what follows again, in its
// order, into the files of its months; the event scanner applies each event once. The newest
// kMaxJoins joins are looked at (a power cut may cut several files written shortly before it,
// the clock stepped across months), and every join across a file a power cut emptied or tore to
// less than one event, whatever its month; the files after the earliest cut one are set aside.
// When the site's first files hold no whole event, the join of the first file that holds one is
// looked at from where a scan without a stored event starts (the first record of the first
// file's month, or of the hour of the history's newest record's event when that is earlier);
// cut, every file after the first is set aside and the scan starts there. When
// a cut took the frame of the earlier file's last event too, the look starts at the newest event
// of that file whose frame is held; a join whose frames the recordings no longer hold is taken as
// whole.
// Thread: the caller's (the file-health run, while neither scanner runs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/can/vyr4x_can.h"
#include "lib/history/vyr4x_fahrt_db.h"

namespace vyr4 {

inline constexpr std::size_t kMaxJoins = 12;
// Events of the earlier file looked back over for one whose frame is held (as the scan's resume).
inline constexpr std::uint32_t kMaxLookBack = 20000;
// Later recordings looked into in all for frames not at their place (a start does not wait on a
// year of recordings for each hour looked for in vain). A frame looked for in them lies before
// the frame of the later file's first event, so no file after that one is looked into. A frame
// the budget leaves unlooked-for is as one not found: the look goes back to an older event whose
// frame is held, and every frame after that one is looked at in order, so none is passed over.
inline constexpr std::uint64_t kJoinLaterLooks = 50000;

struct CutEventJoin {
  std::string earlier;  // the path of the file whose tail was cut
  std::vector<EventFiles::SetAside> setAside;
};

// Event files that hold no whole event (a power cut emptied them or tore them to less than one
// event) where the recordings of hours between the events before and after them are gone: what
// those hours gave cannot be derived again. Said once: the files are then set aside (they hold
// nothing whole), unless the scan derives their events again. The site's first files are no such
// loss while a recording of their months is left: they stay, since a scan with no stored event
// starts at their month.
struct LostEventSpan {
  std::vector<EventFiles::SetAside> files;
  double from = 0;  // the time of the last event before them (or their first month's start)
  double to = 0;    // the time of the first event after them
  std::uint64_t hoursGone = 0;  // hours of [from, to] with no recording
};

// `can` reads the recordings of the store's directory (caninit done). `lost`, when given, takes
// the spans that cannot be derived again.
std::vector<CutEventJoin> SetAsideAfterCutEventJoins(TVyr4xCAN& can, TVyr4xFahrtDB& store,
                                                     std::vector<LostEventSpan>* lost = nullptr);

}  // namespace vyr4
