#include "server/can/canscan/event_file_joins.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "server/can/canscan/event_derivation.h"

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

enum class Join { Whole, Cut, NotKnown };

// Whether a frame between the frames of `last` (the earlier file's) and `first` (the later
// file's) gives an event of its own.
Join lookAtJoin(TVyr4xCAN& can, const vyr4xevent_struct& last, const vyr4xevent_struct& first) {
  auto frame = std::make_unique<canmsg40_stuct>();
  if (!standOnFrameOf(can, *frame, first)) return Join::NotKnown;
  const Place end = placeOf(can);
  if (!standOnFrameOf(can, *frame, last)) return Join::NotKnown;
  EventDerivation derivation;
  int invalid = 0;
  for (;;) {
    const CanReadResult r = can.readcan(*frame, canread::kNext, 0, 0);
    if (r == CanReadResult::Invalid && ++invalid <= CanRecordingReader::kMaxInvalidReads) continue;
    if (r != CanReadResult::Ok) return Join::NotKnown;
    invalid = 0;
    const Place at = placeOf(can);
    if (!(at < end)) return Join::Whole;
    const Derived derived = derivation.derive(*frame, at.position, can.canfilehour());
    if (derived.event && !dependsOnMemory(derived.event->code)) return Join::Cut;
  }
}

// The newest file holding a whole event and the one before it that holds one, with the earlier
// file's last event and the later file's first; none when there are no two such files.
struct Neighbours {
  std::string earlier;
  vyr4xevent_struct last;
  vyr4xevent_struct first;
};

std::optional<Neighbours> newestJoin(TVyr4xFahrtDB& store) {
  const std::vector<std::string> names = store.eventFileNames();
  std::string later;
  Neighbours join;
  std::uint32_t position = 0;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (store.readLastEventOf(*it, join.last, position) != 0) continue;
    if (later.empty()) {
      later = *it;
      continue;
    }
    join.earlier = *it;
    break;
  }
  if (join.earlier.empty() || store.readFirstEventFrom(join.first, position, later) != 0 ||
      store.lastEventFile() != later) {
    return std::nullopt;
  }
  return join;
}

}  // namespace

std::vector<CutEventJoin> SetAsideAfterCutEventJoins(TVyr4xCAN& can, TVyr4xFahrtDB& store) {
  std::vector<CutEventJoin> cut;
  for (;;) {
    const std::optional<Neighbours> join = newestJoin(store);
    if (!join || lookAtJoin(can, join->last, join->first) != Join::Cut) break;
    CutEventJoin found{store.eventFilePath(join->earlier),
                       store.setAsideEventFilesAfter(join->earlier)};
    bool allMoved = !found.setAside.empty();
    for (const EventFiles::SetAside& file : found.setAside) allMoved = allMoved && file.moved;
    cut.push_back(std::move(found));
    // A file that could not be moved stays the newest: the next look would find it again.
    if (!allMoved) break;
  }
  can.newRecordingPass();  // the recordings looked into are let go
  return cut;
}

}  // namespace vyr4
