// Where a scan that has no stored event to resume after starts in the recordings: the first
// record of the recording of a given hour, or of the first later one that holds a record.
// Thread: the caller's (the reader's owner).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "lib/can/vyr4x_can.h"
#include "lib/history/vyr4x_fahrt_db.h"

namespace vyr4 {

enum class FirstRecord { Found, NoRecordYet, None };

// Stands `can` on the first record of the recording of `hour` or of the first later one that
// holds a record, read into `frame` (Found). A recording without a record that a later one
// follows (a power cut emptied it, or the disk was full when it was made) is never appended to:
// the frames went on in the first later one that holds a record. NoRecordYet when recordings
// from that hour on are there but hold no record; None when there are none or the first record
// cannot be read.
FirstRecord standOnFirstRecordFrom(TVyr4xCAN& can, const std::filesystem::path& recordings,
                                   double hour, canmsg40_stuct& frame);

// The first hour of the month of the event file `name`; none when the name gives no month.
std::optional<double> monthStartOfEventFile(const std::string& name);

// Where a scan starts whose event files are there but hold no whole event (a power cut emptied
// them or tore them to less than one event): the first hour of the first file's month, since
// what the files held came from recordings of their months or later; or the hour of the event
// that made the history's newest record, when that is earlier: the cut may have taken the
// history's tail back past the first file's events, and the events of the recordings after
// that record went into a file of an earlier month that is gone (removed by age), so that no
// file tells where the history stands. None when there is no event file, or the first one's
// name gives no month.
std::optional<double> startWithoutStoredEvent(TVyr4xFahrtDB& store);

}  // namespace vyr4
