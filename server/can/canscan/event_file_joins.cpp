#include "server/can/canscan/event_file_joins.h"

#include <filesystem>
#include <memory>
#include <optional>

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

// Whether a frame between the frames of `last` (the earlier file's, the store's last event read)
// and `first` (the later file's) gives an event of its own. When a cut took the frame of `last`
// from its recording, the look starts at the newest event of that file whose frame is held.
Join lookAtJoin(TVyr4xCAN& can, TVyr4xFahrtDB& store, const std::string& earlier,
                vyr4xevent_struct last, const vyr4xevent_struct& first) {
  auto frame = std::make_unique<canmsg40_stuct>();
  if (!standOnFrameOf(can, *frame, first)) return Join::NotKnown;
  const Place end = placeOf(can);
  std::uint32_t position = 0;
  for (std::uint32_t back = 0; !standOnFrameOf(can, *frame, last); ++back) {
    if (back == kMaxLookBack || store.readevent(last, evread::kPrevious, position, 0, "") != 0 ||
        store.lastEventFile() != earlier) {
      return Join::NotKnown;
    }
  }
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

// The newest files that hold a whole event, enough for kMaxJoins joins, in name order (a site's
// older months are not opened).
std::vector<std::string> newestFilesWithEvents(TVyr4xFahrtDB& store) {
  const std::vector<std::string> names = store.eventFileNames();
  std::vector<std::string> out;
  vyr4xevent_struct event;
  std::uint32_t position = 0;
  for (auto name = names.rbegin(); name != names.rend() && out.size() <= kMaxJoins; ++name) {
    if (store.readLastEventOf(*name, event, position) == 0) out.push_back(*name);
  }
  return {out.rbegin(), out.rend()};
}

// The join of the file `earlier` with the file `later` after it.
Join lookAtFiles(TVyr4xCAN& can, TVyr4xFahrtDB& store, const std::string& earlier,
                 const std::string& later) {
  vyr4xevent_struct last;
  vyr4xevent_struct first;
  std::uint32_t position = 0;
  if (store.readFirstEventFrom(first, position, later) != 0 || store.lastEventFile() != later ||
      store.readLastEventOf(earlier, last, position) != 0) {
    return Join::NotKnown;
  }
  return lookAtJoin(can, store, earlier, last, first);
}

}  // namespace

std::vector<CutEventJoin> SetAsideAfterCutEventJoins(TVyr4xCAN& can, TVyr4xFahrtDB& store) {
  const std::vector<std::string> files = newestFilesWithEvents(store);
  // The earliest cut join among the newest ones: a power cut may have cut several files written
  // shortly before it (the clock stepped across months), and a later join may be whole or not
  // known (its frames cut from the recordings) while an earlier one is cut.
  std::string cutAfter;
  for (std::size_t i = files.size(); i-- > 1;) {
    if (lookAtFiles(can, store, files[i - 1], files[i]) == Join::Cut) cutAfter = files[i - 1];
  }
  can.newRecordingPass();  // the recordings looked into are let go
  std::vector<CutEventJoin> cut;
  if (!cutAfter.empty()) {
    cut.push_back({store.eventFilePath(cutAfter), store.setAsideEventFilesAfter(cutAfter)});
  }
  return cut;
}

}  // namespace vyr4
