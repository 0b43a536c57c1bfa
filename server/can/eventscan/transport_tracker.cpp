/*
 * Keeps the table of transport records under way and applies each event, by its code, to them and
 * to the history store: blocks start or update records, status, arrival and value events rewrite
 * them, and ends, close commands and tag reads close them or append closing copies. Entries in use
 * lie in table_ below end_, and the slot at end_ carries kEndMarker so that walks stop there;
 * freeFrom_ is where the search for a free slot starts. ApplyEvent first clears writeFailed_ and
 * lookCut_, which a failed write or a cut look then sets for the caller to read after the call.
 * since_ holds, for each entry, the history time at its record, so historyTime_ minus it is how
 * far the history went on after that record. Appends join AppliedRecords while rememberAppends_ is
 * set.
 */
#include "server/can/eventscan/transport_tracker.h"

#include <algorithm>

#include "lib/can/recording_format.h"
#include "lib/history/history_time.h"
#include "server/can/eventscan/block_tags.h"

namespace vyr4 {
namespace {

constexpr std::uint16_t kInUse = trflag::kActive;
// Means no carrier is known; TagCarrierId gives the same value for a tag of fewer than five bytes.
constexpr std::uint32_t kUnknownCarrier = 0xFFFFFFFF;

// The zone is the address's high byte: address 0x0305 is in zone 3.
std::uint8_t zoneOf(std::uint16_t address) {
  return static_cast<std::uint8_t>(address >> 8);
}
std::uint8_t zoneOf(const vyr4xevent_struct& e) {
  return zoneOf(e.address);
}
bool inUse(const xtransport40& r) {
  return (r.flags & kInUse) != 0;
}

}  // namespace

// The table starts with min(kActive, maxActive) entries plus one slot for the end marker; since_
// runs parallel to it. The link observer lets the store report predecessor links into the active
// entries.
TransportTracker::TransportTracker(TVyr4xFahrtDB& store, std::size_t maxActive)
    : store_(store),
      table_(std::min(kActive, maxActive) + 1),
      maxActive_(maxActive),
      since_(table_.size()),
      tagWatch_(kWatch),
      frame_(std::make_unique<canmsg40_stuct>()) {
  store_.setLinkObserver(
      [this](std::uint32_t previous, std::uint32_t recNo) { linked(previous, recNo); });
}

// Clears the observer, so the store keeps no callback into this object once it is destroyed.
TransportTracker::~TransportTracker() {
  store_.setLinkObserver({});
}

// Forgets everything followed, history time and zone states included, and shrinks the table back
// to its first size; the engine calls it when the customer directory changes.
void TransportTracker::clear() {
  table_.assign(std::min(kActive, maxActive_) + 1, xtransport40{});
  since_.assign(table_.size(), 0);
  freeFrom_ = end_ = 0;
  historyTime_ = 0;
  lastCounted_.reset();
  applied_.clear();
  clearTags();
  lastZoneState_.fill(0);
  notFollowed_ = 0;
}

void TransportTracker::clearTags() {
  std::fill(tagWatch_.begin(), tagWatch_.end(), TANUHFwatch{});
  tagWatchPos_ = 0;
}

// An entry whose record cannot be read, or whose record number now holds another TAN, is released:
// its rewrites would land on another record.
void TransportTracker::dropEntriesNotOnFile() {
  for (std::size_t i = 0; i < end_; ++i) {
    xtransport40& entry = table_[i];
    xtransport40 onFile;
    if (inUse(entry) && (store_.readRecord(onFile, entry.recNo) != 0 || onFile.tan != entry.tan)) {
      release(entry);
    }
  }
}

// Only the flags are cleared. Flags of 0 carry no kEndMarker bits, so forEachActive steps over the
// slot, and freeFrom_ 0 lets the next place reuse it.
void TransportTracker::release(xtransport40& entry) {
  entry.flags = 0;
  freeFrom_ = 0;
}

std::size_t TransportTracker::activeCount() const {
  const auto end = table_.begin() + static_cast<std::ptrdiff_t>(end_);
  return static_cast<std::size_t>(
      std::count_if(table_.begin(), end, [](const auto& r) { return inUse(r); }));
}

bool TransportTracker::holdsRecord(std::uint32_t recNo) const {
  const auto end = table_.begin() + static_cast<std::ptrdiff_t>(end_);
  return std::any_of(table_.begin(), end,
                     [&](const auto& r) { return inUse(r) && r.recNo == recNo; });
}

// Visits in-use entries in slot order until `visit` returns false. At a free slot, AtEndMarker
// stops only when all the kEndMarker bits are set, and AtAnyMark stops when any of them is set; a
// released slot is stepped over either way.
void TransportTracker::forEachActive(Stop stop, const std::function<bool(xtransport40&)>& visit) {
  for (std::size_t i = 0; i < capacity(); ++i) {
    xtransport40& r = table_[i];
    if (!inUse(r)) {
      const std::uint16_t low = r.flags & kEndMarker;
      if (stop == Stop::AtEndMarker ? low == kEndMarker : low != 0) return;
      continue;
    }
    if (!visit(r)) return;
  }
}

// Returns the first active entry of the TAN in slot order, in any zone, or nullptr when there is
// none.
xtransport40* TransportTracker::firstWithTan(std::uint32_t tan) {
  xtransport40* found = nullptr;
  forEachActive(Stop::AtAnyMark, [&](xtransport40& r) {
    if (r.tan != tan) return true;
    found = &r;
    return false;
  });
  return found;
}

// A failure sets writeFailed_; the engine then holds the event and applies it again in the next
// turn.
bool TransportTracker::rewrite(xtransport40& entry) {
  if (store_.editfahrt(entry) == 0) return true;
  writeFailed_ = true;
  return false;
}

// A successful append joins AppliedRecords while rememberAppends_ is set and advances the history
// time; a failed one only sets writeFailed_.
bool TransportTracker::append(xtransport40& record) {
  if (store_.writefahrt(record) == 0) {
    if (rememberAppends_) applied_.insert(record);
    countHistoryTime(record);
    return true;
  }
  writeFailed_ = true;
  return false;
}

// Adds historyGap from the last counted time to this record's time; the first counted record only
// sets the base. A record for which historyTimeOf gives no time is not counted.
void TransportTracker::countHistoryTime(const TransportFields& record) {
  const std::optional<double> time = historyTimeOf(record);
  if (!time) return;
  if (lastCounted_) historyTime_ += historyGap(*lastCounted_, *time);
  lastCounted_ = time;
}

// Walks the history back from the newest record, while `pending` holds the active entries sorted
// by record number, so the newest entry pops first. Example: entries at records 10 and 40, with
// sums 0.3 at record 40 and 1.2 at record 10: since_ becomes -0.3 and -1.2 while historyTime_ is
// 0, so closeLeftOver sees 0.3 and 1.2 days.
void TransportTracker::startHistoryTime() {
  // Each entry's sum is minus the history time after its record: the sum is 0 at the newest.
  std::vector<std::pair<std::uint32_t, std::size_t>> pending;  // record, entry; newest last
  for (std::size_t i = 0; i < end_; ++i) {
    if (inUse(table_[i])) pending.emplace_back(table_[i].recNo, i);
  }
  std::sort(pending.begin(), pending.end());
  historyTime_ = 0;
  lastCounted_.reset();
  double after = 0;
  store_.historyTimeBack([&](std::uint32_t recNo, double time, double sum) {
    // The newest record's time becomes the base for the appends counted later.
    if (!lastCounted_) lastCounted_ = time;
    after = sum;
    for (; !pending.empty() && pending.back().first >= recNo; pending.pop_back()) {
      since_[pending.back().second] = -sum;
    }
    // The walk stops once every entry has its value.
    return !pending.empty();
  });
  // Records no counted record precedes: the time after the oldest counted.
  for (const auto& [recNo, i] : pending) since_[i] = -after;
}

// Closes on file, without arrival, each active entry after whose record the history went on more
// than `days`, then frees it. Example: historyTime_ 9 and since_ 1 give 8, which is more than 7
// days. A failed write skips the entry, which stays followed for the next call; it goes to the
// store directly, so writeFailed_ is not set.
std::uint64_t TransportTracker::closeLeftOver(double days) {
  std::uint64_t closed = 0;
  for (std::size_t i = 0; i < end_; ++i) {
    xtransport40& entry = table_[i];
    if (!inUse(entry) || !(historyTime_ - since_[i] > days)) continue;
    xtransport40 record = entry;
    record.flags = static_cast<std::uint16_t>((entry.flags & ~kInUse) | trflag::kClosed |
                                              trflag::kClosedNoArrival);
    if (store_.editfahrt(record) != 0) continue;
    release(entry);
    ++closed;
  }
  return closed;
}

// The record is rewritten with kInUse cleared, so it stands closed on file. On failure the flag is
// set again, so the entry stays followed, and writeFailed_ makes the engine apply the event again.
void TransportTracker::closeAndFree(xtransport40& entry) {
  entry.flags &= static_cast<std::uint16_t>(~kInUse);
  if (rewrite(entry)) {
    release(entry);
  } else {
    entry.flags |= kInUse;
  }
}

// The store wrote a predecessor link: an active entry of that predecessor keeps it.
void TransportTracker::linked(std::uint32_t previous, std::uint32_t recNo) {
  for (std::size_t i = 0; i < end_; ++i) {
    if (inUse(table_[i]) && table_[i].recNo == previous) table_[i].nextRec = recNo;
  }
}

// Reads the recorded frame into frame_. With fileHour, only the recording of that hour is read.
// Without it, the store may look into later recordings, and after a failed read lookCut_ takes
// whether that look reached the turn's bound.
bool TransportTracker::readFrame(double time, std::uint32_t position,
                                 std::optional<double> fileHour) {
  // An event of no time (a torn record that passed its checksum) names no frame: at its
  // position lies another's.
  if (!(time > CanRecordingReader::kEarliestTime)) return false;
  if (fileHour) return store_.readRecordedIn(*frame_, position, time, *fileHour) == CanReadResult::Ok;
  if (store_.readRecorded(*frame_, position, time, std::nullopt) == CanReadResult::Ok) return true;
  lookCut_ = store_.laterLooksCut();
  return false;
}

// Returns 1 for each code it handles, 26, 29 and 30 included, which change nothing, and 0 for any
// other code; the engine stores the value, so a code that gave 0 is not applied again. Both flags
// are cleared first, so they speak of this event only.
int TransportTracker::ApplyEvent(const vyr4xevent_struct& e, std::uint32_t position) {
  writeFailed_ = lookCut_ = false;
  switch (e.code) {
    case 4:
    case 11:
      if (e.code == 4) {
        CloseActive(e);
      } else {
        ApplyZoneState(e);
      }
      return 1;
    case 6:
      ApplyStatus(e);
      return 1;
    case 9:
      ApplyTagRead(e, position);
      return 1;
    case 16:
    case 17:
    case 22:
      ApplyBlock(e, position);
      return 1;
    case 18:
      ApplyArrival(e);
      return 1;
    case 23:
      ApplyEnd(e, position);
      return 1;
    case 26:
    case 29:
    case 30:
      return 1;
    case 27:
    case 33:
      ApplyCloseCommand(e, position);
      return 1;
    case 28:
      ApplyValue28(e);
      return 1;
    case 34:
    case 35:
      ApplyTagCount(e);
      return 1;
    default:
      return 0;
  }
}

void TransportTracker::ApplyBlock(const vyr4xevent_struct& e, std::uint32_t position) {
  // Value 2 names the recording that holds the block.
  if (!readFrame(e.time, e.value3, hourOfRecordingCode(e.value2))) return;
  // The first tag pass only fills an unknown carrierId. Nothing is put into the watch yet, because
  // the record has no number on file.
  xtransport40 record = store_.BlockToFDat(*frame_);
  ParseBlockTags(record, false);
  bool written = false;  // the record stands on file under its recNo
  if (e.code == 16 || e.code == 17) {
    record.startTime = e.time;
    const std::uint32_t newest = store_.getTANindex(record.tan);
    xtransport40 known;
    // The TAN's earlier record is this transport's only while the transport is under way (its
    // block in another zone): once it ended, or is left over, the controller's numbers may have
    // wrapped round and name a new transport.
    if (e.code == 16) letGoLeftOver(record.tan);
    // When the TAN is under way and the ring knows its newest record, the transport keeps that
    // record's start, or the start of its predecessor while that one is still followed.
    if (newest != TanRing::kNone && underWay(record.tan) && store_.readRecord(known, newest) == 0) {
      record.startTime = known.startTime;
      xtransport40 earlier;
      if (known.prevRec != known.recNo && holdsRecord(known.prevRec) &&
          store_.readRecord(earlier, known.prevRec) == 0) {
        record.startTime = earlier.startTime;
      }
    } else {
      // The ring remembers fewer TANs than the table follows: a transport under way keeps the
      // start it has.
      forEachActive(Stop::AtEndMarker, [&](xtransport40& entry) {
        if (entry.tan != record.tan || zoneOf(entry.station) != zoneOf(record.station)) return true;
        record.startTime = entry.startTime;
        return false;
      });
    }
    // Only a start moves the event the record names; UpdateActiveFromBlock copies the event only
    // for kind '1'.
    if (e.code == 16) {
      record.eventTime = e.time;
      record.eventPos = position;
    }
    record.lastTime = e.time;
    // A negative mark lets the next matching status event (ApplyStatus) set it.
    record.mark = -1;
    written = UpdateActiveFromBlock(e.code == 16 ? '1' : '2', record);
  } else if ((record.tan & 0xFFFFFF) != 0) {
    record.startTime = record.eventTime = record.lastTime = e.time;
    record.eventPos = position;
    record.mark = -2;
    record.flags = trflag::kClosed;
    std::uint32_t newest = store_.getTANindex(record.tan);
    // A TAN whose newest record is left over names a new transport: the numbers wrapped round.
    if (newest != TanRing::kNone && newest < store_.firstWithinHistoryTime(kLeftOverDays)) {
      newest = TanRing::kNone;
    }
    xtransport40 known;
    if (madeBefore(record.tan, e.time)) {
      // derived again: its record is on file
    } else if (newest == TanRing::kNone) {
      written = append(record);
    } else if (store_.readRecord(known, newest) == 0 && (known.flags & trflag::kEnded23) != 0) {
      record.flags |= trflag::kEnded23;
      written = append(record);
    }
  }
  // The second pass puts the tags into the watch only when the record stands on file under its
  // number.
  if (!record.text.empty()) ParseBlockTags(record, written);
}

// Copies the block's fields into every active entry of the same TAN and zone and rewrites each
// one; record.recNo takes the number of the last entry matched. When nothing matches, only a start
// (kind '1') that was not made before is appended and followed. Returns true when an entry matched
// or the new record was appended.
bool TransportTracker::UpdateActiveFromBlock(char kind, xtransport40& record) {
  bool matched = false;
  forEachActive(Stop::AtEndMarker, [&](xtransport40& entry) {
    if (entry.tan != record.tan || zoneOf(entry.station) != zoneOf(record.station)) return true;
    entry.startTime = record.startTime;
    entry.lastTime = record.lastTime;
    if (kind == '1') {
      entry.eventTime = record.eventTime;
      entry.eventPos = record.eventPos;
    }
    entry.blk48 = record.blk48;
    entry.blk51 = record.blk51;
    entry.blk54 = record.blk54;
    entry.blk86 = record.blk86;
    entry.blk45 = record.blk45;
    entry.station = record.station;
    entry.origin = record.origin;
    entry.station2 = record.station2;
    entry.target = record.target;
    entry.blk74 = record.blk74;
    // A block that names no carrier (as a block '2' may) leaves the carrier the transport has:
    // the carrier check, and the carrier table a start rebuilds from the records on file, know
    // the transport by it until a later one takes it.
    if (record.carrierId != kUnknownCarrier) entry.carrierId = record.carrierId;
    entry.carrierId2 = record.carrierId2;
    entry.blk41 = record.blk41;
    entry.blk43 = record.blk43;
    entry.mode = record.mode;
    entry.blk59 = record.blk59;
    entry.blk60 = record.blk60;
    entry.blk36 = record.blk36;
    entry.blk57 = record.blk57;
    entry.blk58 = record.blk58;
    entry.blk73 = record.blk73;
    entry.blockKind = record.blockKind;
    entry.blk91 = record.blk91;
    entry.textPos = record.textPos;
    entry.textLen = record.textLen;
    entry.text = record.text;
    rewrite(entry);
    record.recNo = entry.recNo;
    matched = true;
    return true;
  });
  // A start the history holds already (its event derived again) is not started twice.
  if (matched) return true;
  // An update (kind '2') of a transport that is not followed appends nothing.
  if (kind != '1' || madeBefore(record.tan, record.eventTime)) return false;
  record.mark = -1;
  // A record that is not on file is not followed: its rewrites would land elsewhere.
  if (!append(record)) return false;
  AddActive(record);
  return true;
}

// When recNo differs from prevRec, the predecessor's active entry, if there is one, gets the
// forward link.
void TransportTracker::AddActive(const xtransport40& record) {
  if (!place(record, kInUse)) return;  // full: appended, but not followed
  if (record.recNo != record.prevRec) linked(record.prevRec, record.recNo);
}

// The store's TAN index rebuild passes records here through the engine's callback, and the return
// value goes back through it. A record older than notBefore is left over and is released here too;
// a record already held stays followed; a marked record is not followed; any other is placed with
// kInUse added.
bool TransportTracker::FollowAgain(const xtransport40& record, std::uint32_t notBefore) {
  if (record.recNo < notBefore) {
    // Closed on file by the rebuild: a start of the scan within the process lets it go too.
    for (std::size_t i = 0; i < end_; ++i) {
      if (inUse(table_[i]) && table_[i].recNo == record.recNo) release(table_[i]);
    }
    return false;
  }
  if (holdsRecord(record.recNo)) return true;
  if ((record.flags & trflag::kMarked) != 0) return false;
  return place(record, static_cast<std::uint16_t>(record.flags | kInUse));
}

// Searches for a free slot from freeFrom_. When none is left below capacity(), the table grows by
// kActive up to maxActive_; at maxActive_ the record is counted in notFollowed_ and placing fails.
// since_ starts at the current history time.
bool TransportTracker::place(const xtransport40& record, std::uint16_t flags) {
  std::size_t free = freeFrom_;
  while (free < capacity() && inUse(table_[free])) ++free;
  freeFrom_ = free;
  if (free == capacity()) {
    if (capacity() >= maxActive_) {
      ++notFollowed_;
      return false;
    }
    // The end marker's place becomes the first new entry.
    table_.resize(std::min(capacity() + kActive, maxActive_) + 1);
    since_.resize(table_.size());
  }
  table_[free] = record;
  table_[free].flags = flags;
  since_[free] = historyTime_;
  freeFrom_ = free + 1;
  std::size_t end = std::max(end_, free + 1);
  while (end > 0 && !inUse(table_[end - 1])) --end;
  table_[end].flags = kEndMarker;
  end_ = end;
  return true;
}

// The first tag of five or more bytes fills an unknown carrierId. Any tag sets tagCount to 1, and
// with `written` every tag goes into the watch under the record's number.
void TransportTracker::ParseBlockTags(xtransport40& record, bool written) {
  for (const std::string& tag : blockTags(record.text)) {
    if (record.carrierId == kUnknownCarrier) record.carrierId = TagCarrierId(tag);
    record.tagCount = 1;
    if (written) StoreTagWatch(record.tan, record.recNo, tag);
  }
}

// Before a new start of the TAN, closes without arrival each followed entry of it whose record is
// older than the left-over bound, so that the new start does not continue the old transport.
void TransportTracker::letGoLeftOver(std::uint32_t tan) {
  if (!underWay(tan)) return;
  const std::uint32_t notBefore = store_.firstWithinHistoryTime(kLeftOverDays);
  for (std::size_t i = 0; i < capacity(); ++i) {
    xtransport40& entry = table_[i];
    if (!inUse(entry) || entry.tan != tan || entry.recNo >= notBefore) continue;
    // An entry that is closed already keeps its own close bits.
    if ((entry.flags & trflag::kClosed) == 0) {
      entry.flags |= trflag::kClosed | trflag::kClosedNoArrival;
    }
    closeAndFree(entry);
  }
}

// Returns the highest record number among the active entries of the TAN, or TanRing::kNone when
// there is none.
std::uint32_t TransportTracker::newestUnderWay(std::uint32_t tan) const {
  std::uint32_t newest = TanRing::kNone;
  for (std::size_t i = 0; i < end_; ++i) {
    const xtransport40& entry = table_[i];
    if (!inUse(entry) || entry.tan != tan) continue;
    if (newest == TanRing::kNone || entry.recNo > newest) newest = entry.recNo;
  }
  return newest;
}

bool TransportTracker::underWay(std::uint32_t tan) const {
  return std::any_of(table_.begin(), table_.begin() + static_cast<std::ptrdiff_t>(capacity()),
                     [&](const auto& r) { return inUse(r) && r.tan == tan; });
}

// The watch is a ring of kWatch slots, written at tagWatchPos_. Other slots of the same TAN are
// cleared first, so a TAN stays watched only under its newest tag.
void TransportTracker::StoreTagWatch(std::uint32_t tan, std::uint32_t recNo,
                                     const std::string& tag) {
  for (std::size_t i = 0; i < kWatch; ++i) {
    if (i != tagWatchPos_ && tagWatch_[i].tan == tan) tagWatch_[i] = TANUHFwatch{};
  }
  tagWatch_[tagWatchPos_] = TANUHFwatch{tan, recNo, tag};
  tagWatchPos_ = (tagWatchPos_ + 1) % kWatch;
}

// value1 holds the status byte and value2 the TAN (0 for every TAN). The status is set only on
// followed entries of the event's zone whose mark is still negative, so once set it is left alone
// by later statuses. Status 'W' also flags every followed entry of that zone.
void TransportTracker::ApplyStatus(const vyr4xevent_struct& e) {
  const auto status = static_cast<std::uint8_t>(e.value1);
  const std::uint32_t tan = e.value2;
  forEachActive(Stop::AtEndMarker, [&](xtransport40& entry) {
    if (zoneOf(entry.station) == zoneOf(e) && (tan == 0 || entry.tan == tan) && entry.mark < 0) {
      entry.mark = status;
      entry.lastTime = e.time;
      rewrite(entry);
    }
    return true;
  });
  if (status != 'W') return;
  forEachActive(Stop::AtEndMarker, [&](xtransport40& entry) {
    if (zoneOf(entry.station) == zoneOf(e)) {
      entry.flags |= trflag::kStatusW;
      rewrite(entry);
    }
    return true;
  });
}

// Only the first followed entry of the TAN in value1, in any zone, takes value2.
void TransportTracker::ApplyValue28(const vyr4xevent_struct& e) {
  forEachActive(Stop::AtEndMarker, [&](xtransport40& entry) {
    if (entry.tan != e.value1) return true;
    entry.value28 = static_cast<std::uint16_t>(e.value2);
    entry.lastTime = e.time;
    rewrite(entry);
    return false;
  });
}

// Marks arrival on every followed entry of the TAN in value1 within the event's zone; the entries
// stay followed.
void TransportTracker::ApplyArrival(const vyr4xevent_struct& e) {
  forEachActive(Stop::AtEndMarker, [&](xtransport40& entry) {
    if (zoneOf(entry.station) == zoneOf(e) && entry.tan == e.value1) {
      entry.lastTime = e.time;
      entry.flags |= trflag::kArrived;
      rewrite(entry);
    }
    return true;
  });
}

// Code 4 closes the entries of its zone whose TAN is value1. A zone state change (code 11, from
// ApplyZoneState) closes every entry of the zone without arrival, except entries of mode 0x12 or
// 0x14.
void TransportTracker::CloseActive(const vyr4xevent_struct& e) {
  const bool zoneState = e.code == 11;
  const std::uint16_t bits =
      zoneState ? trflag::kClosed | trflag::kClosedNoArrival : trflag::kClosed;
  forEachActive(Stop::AtEndMarker, [&](xtransport40& entry) {
    if (zoneOf(entry.station) != zoneOf(e)) return true;
    if (!zoneState && entry.tan != e.value1) return true;
    if (zoneState && (entry.mode == 0x12 || entry.mode == 0x14)) return true;
    entry.flags |= bits;
    entry.lastTime = e.time;
    closeAndFree(entry);
    return true;
  });
}

// lastZoneState_ keeps each zone's last value. Entering 3, 5 or 9 from a state that is none of
// these and not 1, or leaving those three, closes the zone's transports. Example: 2 then 5 closes,
// 1 then 5 does not, 5 then 9 does not, and 9 then 2 closes.
void TransportTracker::ApplyZoneState(const vyr4xevent_struct& e) {
  const auto closing = [](std::uint32_t v) { return v == 3 || v == 5 || v == 9; };
  std::uint32_t& old = lastZoneState_[zoneOf(e)];
  const std::uint32_t v = e.value1;
  if ((closing(v) && !closing(old) && old != 1) || (!closing(v) && closing(old))) CloseActive(e);
  // A close that could not be written is done again when the event is applied again.
  if (!writeFailed_) old = v;
}

// An end for the TAN in value1 appends a closed copy of the TAN's newest record, flagged kEnded23.
// When there is no usable recent record, it appends a bare closed record at the event's address. A
// TAN whose low 24 bits are zero is ignored.
void TransportTracker::ApplyEnd(const vyr4xevent_struct& e, std::uint32_t position) {
  if ((e.value1 & 0xFFFFFF) == 0 || madeBefore(e.value1, e.time)) return;
  std::uint32_t newest = store_.getTANindex(e.value1);
  // The ring remembers fewer TANs than the table follows: an end of a transport under way whose
  // TAN it forgot still copies that transport's record.
  if (newest == TanRing::kNone) newest = newestUnderWay(e.value1);
  // A TAN whose newest record is left over names a new transport: the numbers wrapped round.
  if (newest != TanRing::kNone && newest < store_.firstWithinHistoryTime(kLeftOverDays)) {
    newest = TanRing::kNone;
  }
  if (newest == TanRing::kNone) {
    xtransport40 r;
    r.station = r.origin = e.address;
    r.tan = e.value1;
    r.eventPos = position;
    r.mark = -2;
    r.startTime = r.eventTime = r.lastTime = e.time;
    r.flags = trflag::kClosed | trflag::kEnded23;
    r.carrierId = kUnknownCarrier;
    (void)append(r);
    return;
  }
  xtransport40 r;
  // The copy is made only when the record can be read and lies in the event's zone.
  if (store_.readRecord(r, newest) != 0 || zoneOf(r.station) != zoneOf(e)) return;
  // A copy keeps the event of the record it copies, so a restart may bring this event again:
  // an end already applied at this time or later is not applied twice.
  if ((r.flags & trflag::kEnded23) != 0 && !(r.lastTime < e.time)) return;
  // kInUse is cleared only in the appended copy; a followed entry of the TAN is not changed here.
  r.flags = static_cast<std::uint16_t>((r.flags | trflag::kClosed | trflag::kEnded23) & ~kInUse);
  r.lastTime = e.time;
  (void)append(r);
}

// Takes the frame's tag (its length at byte 31, its bytes from 32) only when the frame has command
// 57, 'a' at byte 26 and 'P' at byte 30, and the tag fits in the frame.
void TransportTracker::ApplyTagRead(const vyr4xevent_struct& e, std::uint32_t position) {
  if (!readFrame(e.time, e.value3)) return;
  const canmsg40_stuct& f = *frame_;
  const std::size_t n = f.b[31];
  if (f.command() != 57 || f.b[26] != 'a' || f.b[30] != 'P' || 32 + n > f.length()) return;
  const std::string tag(reinterpret_cast<const char*>(f.b.data() + 32), n);
  const TANUHFwatch* watch = nullptr;
  // Searches newest first: tagWatchPos_ is the next slot to write. Example: with a ring of 4 and
  // pos 1, the order is slots 0, 3, 2, 1.
  for (std::size_t k = 1; k <= kWatch && watch == nullptr; ++k) {
    const TANUHFwatch& w = tagWatch_[(tagWatchPos_ + kWatch - k) % kWatch];
    if (w.tan != 0 && w.tag == tag) watch = &w;
  }
  if (watch == nullptr) return;
  const auto identify = [&](xtransport40& r) {
    r.flags |= trflag::kIdentified | trflag::kClosed;
    r.carrierId2 = TagCarrierId(tag);
    r.tagCount = 1;
    r.tagTarget = 1;
  };
  // A followed transport of the TAN is identified and closed in place. Otherwise the watched
  // record gets an identified closing copy, only when it is of that TAN, is not identified yet,
  // has no next record, and was not made before.
  if (xtransport40* entry = firstWithTan(watch->tan)) {
    identify(*entry);
    closeAndFree(*entry);
    return;
  }
  xtransport40 r;
  if (store_.readRecord(r, watch->recNo) != 0) return;
  if (r.tan != watch->tan || (r.flags & trflag::kIdentified) != 0 || r.nextRec != 0) return;
  if (madeBefore(r.tan, e.time)) return;
  identify(r);
  r.eventTime = r.lastTime = e.time;
  r.eventPos = position;
  r.flags &= static_cast<std::uint16_t>(~kInUse);
  (void)append(r);
}

// Code 27 closes a followed transport of the TAN in value1 with kClosed27; code 33 leaves a
// followed transport alone. When none is followed, the record numbered value2 gets a closing copy,
// only when it is of that TAN, lacks the code's bit, has no next record, and was not made before.
void TransportTracker::ApplyCloseCommand(const vyr4xevent_struct& e, std::uint32_t position) {
  const bool command27 = e.code == 27;
  const std::uint16_t done = command27 ? trflag::kClosed27 : trflag::kIdentified;
  const std::uint16_t bits = static_cast<std::uint16_t>(done | trflag::kClosed);
  if (xtransport40* entry = firstWithTan(e.value1)) {
    if (command27) {
      entry->flags |= bits;
      closeAndFree(*entry);
    }
    return;
  }
  xtransport40 r;
  if (store_.readRecord(r, e.value2) != 0) return;
  if (r.tan != e.value1 || (r.flags & done) != 0 || r.nextRec != 0 || madeBefore(r.tan, e.time)) {
    return;
  }
  r.flags = static_cast<std::uint16_t>((r.flags | bits) & ~kInUse);
  r.eventTime = r.lastTime = e.time;
  r.eventPos = position;
  (void)append(r);
}

// Code 34 sets the tag target, capped at 100; code 35 sets the tag count, and a count reaching a
// nonzero target marks the transport identified. A followed entry is changed in place. Otherwise
// the history is walked back from its last record, through at most 1002 records and while lastTime
// is no more than 0.05 days before the event, and the first record of the TAN found is rewritten.
void TransportTracker::ApplyTagCount(const vyr4xevent_struct& e) {
  const bool target = e.code == 34;
  const std::uint32_t value = target ? std::min<std::uint32_t>(e.value2, 100) : e.value2;
  const auto change = [&](xtransport40& r) {
    if (target) {
      r.tagTarget = static_cast<std::uint8_t>(value);
      return;
    }
    r.tagCount = static_cast<std::uint8_t>(value);
    if (r.tagTarget != 0 && r.tagCount >= r.tagTarget) r.flags |= trflag::kIdentified;
  };
  if (xtransport40* entry = firstWithTan(e.value1)) {
    change(*entry);
    rewrite(*entry);
    return;
  }
  xtransport40 r;
  if (store_.readfahrt(r, trread::kLast, 0) != 0) return;
  for (int walked = 0; walked < 1002 && !(r.lastTime < e.time - 0.05); ++walked) {
    if (r.tan == e.value1) {
      change(r);
      (void)rewrite(r);
      return;
    }
    if (store_.readfahrt(r, trread::kPrevious, 0) != 0) return;
  }
}

}  // namespace vyr4
