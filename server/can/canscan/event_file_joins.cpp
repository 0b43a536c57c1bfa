#include "server/can/canscan/event_file_joins.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "lib/can/recording_format.h"
#include "lib/can/recording_listing.h"
#include "server/can/canscan/event_derivation.h"
#include "server/can/canscan/first_record.h"

namespace vyr4 {
namespace {

// Where a frame stands in the order the scan reads the recordings: file name, then position.
struct Place {
  std::string file;
  std::uint32_t position = 0;
  bool operator<(const Place& other) const {
    return file != other.file ? file < other.file : position < other.position;
  }
};

Place placeOf(const TVyr4xCAN& can) {
  return {std::filesystem::path(can.getcanfilename()).filename().string(), can.getpos()};
}

// Stands the reader on the frame `event` was derived from; false when no recording holds it.
bool standOnFrameOf(TVyr4xCAN& can, canmsg40_stuct& frame, const vyr4xevent_struct& event) {
  return can.readRecorded(frame, event.value3, event.time, blockRecordingHour(event)) ==
         CanReadResult::Ok;
}

// Where the frame of `event` was read when it was derived: the recording a block's event names,
// else that of its time's hour, at its position.
Place placeNamedBy(const vyr4xevent_struct& event) {
  return {candbname(blockRecordingHour(event).value_or(event.time)), event.value3};
}

// The next valid frame the scan reads; false at the end of the recordings.
bool readNextFrame(TVyr4xCAN& can, canmsg40_stuct& frame) {
  for (int invalid = 0;;) {
    const CanReadResult r = can.readcan(frame, canread::kNext, 0, 0);
    if (r == CanReadResult::Invalid && ++invalid <= CanRecordingReader::kMaxInvalidReads) continue;
    return r == CanReadResult::Ok;
  }
}

enum class Join { Whole, Cut, NotKnown };

// Whether a frame between the frame of `last` (the earlier file's, the store's last event read)
// and `end` (where the later file's first frame stands) gives an event of its own. When a cut
// took the frame of `last` from its recording, the look starts at the newest event of that file
// whose frame is held.
Join lookAtJoin(TVyr4xCAN& can, TVyr4xFahrtDB& store, const std::string& earlier,
                vyr4xevent_struct last, const Place& end) {
  auto frame = std::make_unique<canmsg40_stuct>();
  can.lookLaterUpTo(end.file);
  std::uint32_t position = 0;
  for (std::uint32_t back = 0; !standOnFrameOf(can, *frame, last); ++back) {
    if (back == kMaxLookBack || store.readevent(last, evread::kPrevious, position, 0, "") != 0 ||
        store.lastEventFile() != earlier) {
      return Join::NotKnown;
    }
  }
  EventDerivation derivation;
  for (;;) {
    if (!readNextFrame(can, *frame)) return Join::NotKnown;
    const Place at = placeOf(can);
    if (!(at < end)) return Join::Whole;
    const Derived derived = derivation.derive(*frame, at.position, can.canfilehour());
    if (derived.event && !dependsOnMemory(derived.event->code)) return Join::Cut;
  }
}

// A join to look at: the file `earlier` (empty: none, the site's first files hold no whole event)
// and the next file `later` that holds one; `between` the files with no whole event between them.
struct FileJoin {
  std::string earlier;
  std::string later;
  std::vector<std::string> between;
};

// The joins of the newest kMaxJoins files that hold a whole event (a site's older months are not
// read), and every join across a file that holds none (a power cut emptied it or tore it to less
// than one event), whatever its month, the site's first file too.
std::vector<FileJoin> joinsToLookAt(TVyr4xFahrtDB& store) {
  const std::vector<std::string> names = store.eventFileNames();
  std::vector<FileJoin> all;
  FileJoin next;
  vyr4xevent_struct event;
  std::uint32_t position = 0;
  for (const std::string& name : names) {
    if (store.readLastEventOf(name, event, position) != 0) {
      next.between.push_back(name);
      continue;
    }
    if (!next.earlier.empty() || !next.between.empty()) {
      next.later = name;
      all.push_back(std::move(next));
    }
    next = FileJoin{name, {}, {}};
  }
  std::vector<FileJoin> joins;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i + kMaxJoins >= all.size() || !all[i].between.empty()) joins.push_back(std::move(all[i]));
  }
  return joins;
}

// The join of the site's first file that holds a whole event with the files before it that hold
// none, looked at from `from`, where the scan that starts with no stored event starts: the events
// those files held came from the recordings of their months or later (what came before went into
// files of earlier months), unless the history stands before them.
Join lookAtFirstJoin(TVyr4xCAN& can, double from, const Place& end) {
  auto frame = std::make_unique<canmsg40_stuct>();
  // The scan from no stored event derives the recordings from the first record of that hour's
  // (or of the first later one) on.
  if (standOnFirstRecordFrom(can, can.recordingFolder(), from, *frame) != FirstRecord::Found) {
    return Join::NotKnown;
  }
  EventDerivation derivation;
  for (;;) {
    const Place at = placeOf(can);
    if (!(at < end)) return Join::Whole;
    const Derived derived = derivation.derive(*frame, at.position, can.canfilehour());
    if (derived.event && !dependsOnMemory(derived.event->code)) return Join::Cut;
    if (!readNextFrame(can, *frame)) return Join::NotKnown;
  }
}

struct JoinLook {
  Join join = Join::NotKnown;
  // The span of the files between: the earlier file's last event time (or the first month's
  // start) to the later file's first event time; 0 when not read.
  double from = 0;
  double to = 0;
};

JoinLook lookAtFiles(TVyr4xCAN& can, TVyr4xFahrtDB& store, const FileJoin& join) {
  vyr4xevent_struct last;
  vyr4xevent_struct first;
  std::uint32_t position = 0;
  JoinLook look;
  can.lookLaterUpTo(std::string());  // the later file's first frame may lie in any later file
  if (store.readFirstEventFrom(first, position, join.later) != 0 ||
      store.lastEventFile() != join.later) {
    return look;
  }
  look.to = first.time;
  // The bound of the look: where the later file's first frame stands. A cut that took the later
  // file's first frames from their recording (emptied, then written again from its start) leaves
  // its first event whose frame is held. With none held, a join after an earlier file is not
  // known (the scan's resume looks back to the earlier file's newest held frame and derives what
  // follows it, and the later file's events stay); the site's first files, which no resume goes
  // back to, are looked at up to the place the later file's first event names.
  std::optional<Place> end;
  auto frame = std::make_unique<canmsg40_stuct>();
  std::uint32_t ahead = 0;
  for (vyr4xevent_struct held = first; !end;) {
    if (standOnFrameOf(can, *frame, held)) {
      end = placeOf(can);
    } else if (++ahead == kMaxLookBack ||
               store.readevent(held, evread::kNext, position, 0, "") != 0 ||
               store.lastEventFile() != join.later) {
      if (!join.earlier.empty()) return look;
      end = placeNamedBy(first);
    }
  }
  if (join.earlier.empty()) {
    const std::optional<double> from = startWithoutStoredEvent(store);
    if (!from) return look;
    look.from = *from;
    look.join = lookAtFirstJoin(can, *from, *end);
    return look;
  }
  if (store.readLastEventOf(join.earlier, last, position) != 0) return look;
  look.from = last.time;
  look.join = lookAtJoin(can, store, join.earlier, last, *end);
  return look;
}

// Hours of [from, to] whose recording is not among `names` (the folder's, in name order).
std::uint64_t hoursWithoutRecording(const std::vector<std::string>& names, double from, double to) {
  if (!(from > 0) || !(to >= from)) return 0;
  std::uint64_t gone = 0;
  const std::int64_t last = hourIndex(to);
  for (std::int64_t h = hourIndex(from); h <= last; ++h) {
    if (!std::binary_search(names.begin(), names.end(),
                            candbname((static_cast<double>(h) + 0.5) / 24))) {
      ++gone;
    }
  }
  return gone;
}

// Whether `names` (recordings, in name order) hold one of the month of an event file of `files`.
bool monthRecorded(const std::vector<std::string>& names, const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    const std::optional<double> month = monthStartOfEventFile(file);
    if (!month) continue;
    // The names of a month's recordings share that of its first hour up to the day.
    const std::string first = candbname(*month);
    const std::string_view prefix(first.data(), canrecord::kNamePrefix.size() + 6);  // YYYYMM
    const auto at = std::lower_bound(names.begin(), names.end(), std::string(prefix));
    if (at != names.end() && std::string_view(*at).substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

}  // namespace

std::vector<CutEventJoin> SetAsideAfterCutEventJoins(TVyr4xCAN& can, TVyr4xFahrtDB& store,
                                                     std::vector<LostEventSpan>* lost) {
  const std::vector<FileJoin> joins = joinsToLookAt(store);
  can.newRecordingPass();
  can.limitLaterLooks(kJoinLaterLooks);
  // The earliest cut join among them: a power cut may have cut several files written shortly
  // before it (the clock stepped across months), and a later join may be whole or not known (its
  // frames cut from the recordings) while an earlier one is cut.
  std::vector<JoinLook> looks(joins.size());
  std::size_t cutAt = joins.size();
  for (std::size_t i = joins.size(); i-- > 0;) {
    looks[i] = lookAtFiles(can, store, joins[i]);
    if (looks[i].join == Join::Cut) cutAt = i;
  }
  can.newRecordingPass();  // the recordings looked into are let go
  std::vector<CutEventJoin> cut;
  // A file without a whole event before the cut join is not derived again (the scan goes on
  // after that join's earlier file); one at or after it is set aside with the later files or
  // filled again by the scan.
  const bool between = std::any_of(joins.begin(), joins.begin() + std::min(cutAt, joins.size()),
                                   [](const FileJoin& join) { return !join.between.empty(); });
  const std::vector<std::string> recordings =
      lost == nullptr || !between ? std::vector<std::string>()
                                  : recordingsAfter(can.recordingFolder(), std::string(), SIZE_MAX);
  for (std::size_t i = 0; lost != nullptr && i < std::min(cutAt, joins.size()); ++i) {
    if (joins[i].between.empty()) continue;
    // The site's first files stay while a recording of their months is left: a scan with no
    // stored event starts at their month and derives it (the hours before its first recording
    // were never recorded, or went by age with their events).
    if (joins[i].earlier.empty() && monthRecorded(recordings, joins[i].between)) continue;
    LostEventSpan span{{},
                       looks[i].from,
                       looks[i].to,
                       hoursWithoutRecording(recordings, looks[i].from, looks[i].to)};
    if (span.hoursGone == 0) continue;
    for (const std::string& name : joins[i].between) {
      span.files.push_back(store.setAsideEventFile(name));
    }
    lost->push_back(std::move(span));
  }
  if (cutAt < joins.size()) {
    // The files after the earlier one go (those between hold nothing); with no earlier file the
    // site's first file stays, so that the scan starts at its month.
    const FileJoin& join = joins[cutAt];
    const std::string after = join.earlier.empty() ? join.between.front() : join.earlier;
    cut.push_back({store.eventFilePath(after), store.setAsideEventFilesAfter(after)});
  }
  return cut;
}

}  // namespace vyr4
