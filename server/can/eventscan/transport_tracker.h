// The transports under way and what each device event does to the transport history: the
// table of active transports (2000 entries and the end marker, growing by 2000 entries as it
// fills, up to kMaxActive), the ring of carrier tags seen
// in transport blocks, the last state of every zone, and the handlers of the event codes,
// which append and rewrite records through the history store.
//
// An entry is in use while its `flags` carry 0x8000; entries in use are rewritten on file
// whenever they change. Searches stop at the end marker (0x7FFF, the entry after the last in
// use) or, for tag reads, close commands and tag counts, at the first free entry whose low 15
// flag bits are not all clear.
// Thread: the event scanner's thread.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/history/vyr4x_fahrt_db.h"
#include "server/can/eventscan/applied_records.h"

namespace vyr4 {

struct TANUHFwatch {
  std::uint32_t tan = 0;  // 0: empty
  std::uint32_t recNo = 0;
  std::string tag;
};

class TransportTracker {
 public:
  // The table starts with room for kActive transports and grows by as many whenever a transport
  // finds it full, up to kMaxActive. A site has far fewer carriers under way; more are left-over
  // transports, which are closed once two days of history time have passed after them, so the
  // limit is two days of 10,000 abandoned transports a day. Every search of the table passes
  // only over the entries up to the last in use.
  static constexpr std::size_t kActive = 2000;
  static constexpr std::size_t kMaxActive = 20000;
  static constexpr std::size_t kWatch = 2000;
  static constexpr std::uint16_t kEndMarker = 0x7FFF;
  // An open record after which the history went on more than these days of history time
  // (lib/history/history_time.h) is left over: its end was never reported.
  static constexpr double kLeftOverDays = 2;

  // Works on `store`, which must tell this tracker of every predecessor link it writes
  // (the constructor registers for that).
  explicit TransportTracker(TVyr4xFahrtDB& store, std::size_t maxActive = kMaxActive);
  ~TransportTracker();

  // Every entry, tag and zone state cleared (another customer).
  void clear();
  // Every tag forgotten (a scan starts).
  void clearTags();
  // Frees every entry whose record is no longer on file as that transport (the history was
  // repaired, replaced or removed while the scan stood): its rewrites would fail for ever or
  // land on another record.
  void dropEntriesNotOnFile();

  // 1 when the event's code is handled, 0 otherwise.
  int ApplyEvent(const vyr4xevent_struct& event, std::uint32_t position);
  // An append or rewrite of the last ApplyEvent failed. A failed append leaves no trace in the
  // table; an entry whose closing rewrite failed stays in use. Applying the event again
  // completes what failed.
  bool writeFailed() const { return writeFailed_; }
  // The last ApplyEvent looked for a frame of no named recording, and the look stopped at the
  // bound of the caller's pass (TVyr4xCAN::limitLaterLooks) before it found it: nothing was
  // changed, and the event is to be applied again in a pass that looks further.
  bool lookCut() const { return lookCut_; }

  // A transport record becomes active in the first free entry (flags exactly 0x8000); the
  // table grows when none is free.
  void AddActive(const xtransport40& record);
  // A record left open when the scan stood (a restart) is a transport under way: true when an
  // entry holds it already or a free one takes it with its flags and 0x8000. False for a
  // closing copy (0x0080, no transport of its own), for a record before record `notBefore`
  // (left over: its end was never reported; an entry that held it is freed) and when the table
  // is full at its limit.
  bool FollowAgain(const xtransport40& record, std::uint32_t notBefore);
  // Whether an entry in use holds record `recNo`.
  bool holdsRecord(std::uint32_t recNo) const;
  // Whether an entry in use holds a transport of `tan`.
  bool underWay(std::uint32_t tan) const;
  // The newest record of `tan` that an entry in use holds, or TanRing::kNone.
  std::uint32_t newestUnderWay(std::uint32_t tan) const;
  // Closes without arrival and frees the entries of `tan` that are left over (kLeftOverDays):
  // a start block of their TAN names a new transport.
  void letGoLeftOver(std::uint32_t tan);

  // History time (lib/history/history_time.h), summed over the records this tracker appends,
  // tells how long each transport under way has been: a scan start takes each entry's from the
  // history on file (the time after its record up to the newest).
  void startHistoryTime();
  // Closes without arrival (0x0003) and frees every transport under way after whose record the
  // history went on more than `days` of history time (left over: its end was never reported);
  // how many. One whose rewrite fails stays as it was, for the next call.
  std::uint64_t closeLeftOver(double days);

  const xtransport40& entry(std::size_t i) const { return table_[i]; }
  std::size_t activeCount() const;
  // The most transports the table follows.
  std::size_t maxActive() const { return maxActive_; }
  // Transports that a table full at its limit could not take (started, or followed again at a start) since
  // the count was last forgotten; their records are written, later events do not reach them.
  std::uint64_t notFollowed() const { return notFollowed_; }
  void forgetNotFollowed() { notFollowed_ = 0; }
  const TANUHFwatch& watch(std::size_t i) const { return tagWatch_[i]; }
  // The records made before the scan stood (filled at a scan start): an event that would
  // append a record of a TAN at its time again appends nothing.
  AppliedRecords& appliedBefore() { return applied_; }
  // While on, every record appended joins them (events that may be derived again later).
  void rememberAppends(bool on) { rememberAppends_ = on; }

  // Handlers, one per group of event codes.
  void ApplyBlock(const vyr4xevent_struct& e, std::uint32_t position);
  // Whether the record stands on file (an entry took it, or it was appended).
  bool UpdateActiveFromBlock(char kind, xtransport40& record);
  // Takes the carrier and tag count from the record's tags; `written`: the record stands on
  // file under its recNo (the first record of the history too), so the tags are watched.
  void ParseBlockTags(xtransport40& record, bool written);
  void StoreTagWatch(std::uint32_t tan, std::uint32_t recNo, const std::string& tag);
  void ApplyStatus(const vyr4xevent_struct& e);
  void ApplyValue28(const vyr4xevent_struct& e);
  void ApplyArrival(const vyr4xevent_struct& e);
  void CloseActive(const vyr4xevent_struct& e);
  void ApplyZoneState(const vyr4xevent_struct& e);
  void ApplyEnd(const vyr4xevent_struct& e, std::uint32_t position);
  void ApplyTagRead(const vyr4xevent_struct& e, std::uint32_t position);
  void ApplyCloseCommand(const vyr4xevent_struct& e, std::uint32_t position);
  void ApplyTagCount(const vyr4xevent_struct& e);

 private:
  enum class Stop { AtEndMarker, AtAnyMark };
  // Calls `visit` for every entry in use up to the search's stop; `visit` returns false to end.
  void forEachActive(Stop stop, const std::function<bool(xtransport40&)>& visit);
  // The first entry in use with `tan` (searches of the tag, close and count handlers).
  xtransport40* firstWithTan(std::uint32_t tan);
  // editfahrt and writefahrt; false (and the failure noted) when the write failed.
  bool rewrite(xtransport40& entry);
  bool append(xtransport40& record);
  // Whether the event of `time` made a record of `tan` already, before the scan stood or since
  // (rememberAppends).
  bool madeBefore(std::uint32_t tan, double time) const { return applied_.holds(tan, time); }
  // Rewrites an entry without its 0x8000 and frees it; a failed rewrite keeps it in use.
  void closeAndFree(xtransport40& entry);
  void linked(std::uint32_t previous, std::uint32_t recNo);
  // Puts the record into the first free entry with `flags`, growing the table when none is
  // free; false when the table is at its limit.
  bool place(const xtransport40& record, std::uint16_t flags);
  // The number of entries (the end marker's place not counted).
  std::size_t capacity() const { return table_.size() - 1; }
  // Frees an entry: a later place looks for a free entry from the first again.
  void release(xtransport40& entry);
  // Adds the history time up to an appended record.
  void countHistoryTime(const TransportFields& record);
  // Reads the frame of `time` recorded at `position`: of the recording of `fileHour` when
  // given (a block event names the file it was read from: no other holds it), else of its
  // hour's or a later one (recording_reader.h), noting a look the pass's bound cut.
  bool readFrame(double time, std::uint32_t position, std::optional<double> fileHour = {});

  TVyr4xFahrtDB& store_;
  // The entries and the end marker's place; a deque, so that entries stay where they are in
  // memory as the table grows.
  std::deque<xtransport40> table_;
  const std::size_t maxActive_;
  // No entry before this one is free (place's search starts here).
  std::size_t freeFrom_ = 0;
  // No entry from this one on is in use (where place put the end marker last).
  std::size_t end_ = 0;
  // The history time summed so far, the time of the last record counted, and per entry the sum
  // at its record (table_'s indexes).
  double historyTime_ = 0;
  std::optional<double> lastCounted_;
  std::deque<double> since_;
  std::vector<TANUHFwatch> tagWatch_;
  std::size_t tagWatchPos_ = 0;
  std::array<std::uint32_t, 256> lastZoneState_{};
  std::unique_ptr<canmsg40_stuct> frame_;
  bool writeFailed_ = false;
  bool lookCut_ = false;
  AppliedRecords applied_;
  bool rememberAppends_ = false;
  std::uint64_t notFollowed_ = 0;
};

}  // namespace vyr4
