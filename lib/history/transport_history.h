// The transport history of one customer directory: `JobHist40.kvd` (fixed 128-byte records,
// record n at byte 128·n) and `JobHistExt40.kvd` (their texts, see text_chain.h), each on one
// descriptor of its own. Owns the TAN ring, the carrier table, the highest TAN per TAN type,
// the last record read and the read position of "next".
//
// Appends go to the offset the file's size gives at that moment, and every write is a
// positioned write the next read of any instance sees; nothing is synced here.
// Results: 0 done, 2 no such record, 3 a file cannot be opened, 5 read, seek or position
// failure, 6 checksum wrong (or all 128 bytes zero), 7 size not a multiple of 128 (or the
// file is full), 12 `state` not 0. A failed append changes neither the TAN ring nor a link,
// and leaves no part of its record behind (a disk that filled in the middle of the write): the
// torn part is cut off at once, or, when that fails, by the next append. A torn end that this
// instance did not leave is refused (7) until the start-up check has repaired it.
// Thread: one instance per thread; no locks.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "lib/can/health_report.h"
#include "lib/history/data_file.h"
#include "lib/history/tan_index.h"
#include "lib/history/transport_record.h"
#include "platform/fs/keep_original.h"

namespace vyr4 {

// readfahrt modes.
namespace trread {
inline constexpr int kFirst = 0;
inline constexpr int kPrevious = 1;
inline constexpr int kAt = 2;
inline constexpr int kNext = 3;
inline constexpr int kLast = 4;
}  // namespace trread

class TransportHistory {
 public:
  using Pause = std::function<void(std::uint32_t ms)>;

  static constexpr const char* kHistoryName = "JobHist40.kvd";
  static constexpr const char* kTextName = "JobHistExt40.kvd";
  // Size checks of readfahrt mode 2 before it gives up, and its pause then.
  static constexpr int kAtChecks = 7;
  static constexpr std::uint32_t kAtPauseMs = 50;
  // JobHist40.kvd holds at most 4 GiB.
  static constexpr std::uint64_t kMaxRecords = 33554432;

  // `pause` sleeps (the real sleep when empty).
  explicit TransportHistory(Pause pause = {});
  void setPause(Pause pause) { pause_ = std::move(pause); }

  // Takes a data directory (ending with a path separator). Another directory than the current
  // one closes the files and clears the indexes and read positions.
  void setDirectory(const std::string& directory);
  const std::string& historyPath() const { return historyPath_; }
  const std::string& textPath() const { return textPath_; }
  // "<path>: <the system's reason>" of the last failed open or write of either file (empty
  // when neither has failed since its last write).
  const std::string& writeError() const {
    return history_.lastError().empty() ? text_.lastError() : history_.lastError();
  }
  void closeall();

  int openfahrtdbwrite();
  int openfahrtdbread();
  int openfahrtdbedit();

  int writefahrt(xtransport40& record);
  int editfahrt(xtransport40& record);
  int readfahrt(xtransport40& record, int mode, std::uint32_t n);
  // Record n as mode 2 reads it, without waiting for the file to grow: 2 at once when the
  // file does not hold it (for the writer, who knows nobody else appends).
  int readRecord(xtransport40& record, std::uint32_t n);

  // The text of a record alone (text_chain.h); 5 also when the text file cannot be opened.
  int writeext(xtransport40& record);
  int editext(xtransport40& record);
  int readext(xtransport40& record);

  std::uint32_t searchTANindex(std::uint32_t tan, std::uint32_t recNo) {
    return ring_.search(tan, recNo);
  }
  std::uint32_t getTANindex(std::uint32_t tan) const { return ring_.get(tan); }
  const CarrierTable& carriers() const { return carriers_; }
  void CIDcheck(const xtransport40& record);
  // Closing copies of the carrier check that could not be appended (a full disk) wait here in
  // order; each is appended once, before any later record: by the next append (which fails
  // while they cannot be written) or by appendWaitingCopies.
  std::size_t waitingCopies() const { return waitingCopies_.size(); }
  // Appends the waiting closing copies in order: 0 once none waits, else the result of the
  // append that failed (it and those after it wait on).
  int appendWaitingCopies();

  // Decides, for a record left open (0x0001 clear; its text loaded), whether it is a transport
  // under way that the caller goes on following: true leaves it open as it is on file.
  using UnderWay = std::function<bool(const xtransport40& record)>;
  // Rebuilds the indexes from the file (starting empty). A record left open that `underWay`
  // does not take (every one without it) is closed without arrival (0x0003); 0x8000 is cleared
  // on every record it does not leave open. A closing copy the newest record's append owed and
  // the file does not hold behind it (the process ended before it was written, or while it
  // waited) waits again (waitingCopies), unless one of its TAN waits already.
  void initTANindex(const UnderWay& underWay = {});
  // The first record with no more than `span` days of history time after it (history_time.h,
  // history_time.cpp): every record before it has more. Reads back from the newest record only
  // as far as that; 0 when the history holds no more than `span` or cannot be read. The answer
  // is kept until the history's size changes (a record's time is set when it is appended) or the
  // index is built again, so the calls between two appends read nothing.
  std::uint32_t firstWithinHistoryTime(double span);
  // From the newest record back, each record that counts history time: its number, its time
  // and the history time after it up to the newest (0 for the newest); `visit` returns false
  // to stop.
  using HistoryTimeVisit = std::function<bool(std::uint32_t recNo, double time, double after)>;
  // False when the history cannot be read (what was visited stands).
  bool historyTimeBack(const HistoryTimeVisit& visit);
  // From the newest whole record back, each record that names a transport, without its text:
  // damaged records (all-zero ones a power cut left at the end among them, also when a repair
  // could not cut them) and a repair's placeholders are stepped over. Read a block of records at
  // a time; `visit` returns false to stop. False when the history cannot be read.
  using RecordVisit = std::function<bool(const TransportFields& record)>;
  bool recordsBack(const RecordVisit& visit);
  // Checks the history and repairs a damaged one (history_health.cpp): 0, 3 or 5.
  int fahrtdbfilehealth();
  // The texts against the end of JobHistExt40.kvd (text_health.cpp): a record whose text chain
  // reaches past it (the file was cut, or is gone) loses its text (`textPos` -1, `textLen` 0)
  // before a new text is appended where its blocks stood. `result` 0, 3 (no history) or 5 (a
  // record could not be read or rewritten; the check stops there).
  struct CutTexts {
    int result = 0;
    std::int64_t textSize = 0;  // bytes of the text file (0 when there is none)
    std::uint32_t cleared = 0;  // records whose text was cleared
  };
  CutTexts clearTextsPastEnd();
  // Told of every predecessor link an append writes (the predecessor's `recNo`, the new
  // record's), closing copies of the carrier check included; on the owner's thread.
  using LinkObserver = std::function<void(std::uint32_t previous, std::uint32_t recNo)>;
  void setLinkObserver(LinkObserver observer) { linkObserver_ = std::move(observer); }
  // Observes the steps of a repair's replacement (tests).
  void setRepairObserver(ReplaceObserver observer) { repairObserver_ = std::move(observer); }
  // Hears each repair of fahrtdbfilehealth and what it dropped, and each file it cannot repair.
  void setHealthReport(HealthReport report) { healthReport_ = std::move(report); }

  // Highest TAN number (low 24 bits) seen per TAN type (top byte).
  void raiseMaxTan(std::uint8_t type, std::uint32_t number);
  std::uint32_t getmaxTAN(std::uint8_t type) const { return maxTan_[type]; }

  const TransportFields& lastRead() const { return lastRead_; }

 private:
  // Reads the record at byte `offset` with its text (the common part of every read mode).
  int readAtOffset(xtransport40& record, std::uint64_t offset);
  // Writes the 128 bytes of a record at its `recNo` (state and checksum set).
  int putRecord(xtransport40& record);
  // Appends the 128 bytes of a record, whose `recNo` is the count of whole records on file, as
  // putRecord does; a failed write leaves no part of it.
  int appendRecord(xtransport40& record);
  // editfahrt without the carrier check.
  int rewrite(xtransport40& record);
  void pause(std::uint32_t ms) const;
  void resetReading();

  Pause pause_;
  std::string directory_;
  std::string historyPath_;
  std::string textPath_;
  DataFile history_;
  DataFile text_;
  TanRing ring_;
  CarrierTable carriers_;
  std::array<std::uint32_t, 256> maxTan_{};
  TransportFields lastRead_;
  std::uint64_t readOffset_ = 0;
  int atChecks_ = 0;
  // Appends a closing copy, or keeps it waiting behind those that wait already.
  void appendCopy(xtransport40& copy);
  // Whether `record`, taking its carrier from the transport of `entry`, owes that transport a
  // closing copy; `copy` is then that copy.
  bool closingCopyOwed(const TransportFields& record, const CarrierEntry& entry,
                       xtransport40& copy);

  // Depth of closing copies appended from inside an append (bounded for damaged histories).
  int copyDepth_ = 0;
  // Closing copies not yet appended, oldest first, and whether appendWaitingCopies runs.
  std::deque<xtransport40> waitingCopies_;
  bool appendingWaiting_ = false;
  // The offset of an append whose failed write left a torn part that could not be cut off
  // then; the next append cuts it off (kNoTornAppend: none).
  static constexpr std::uint64_t kNoTornAppend = ~std::uint64_t{0};
  std::uint64_t tornAppend_ = kNoTornAppend;
  // The last answer of firstWithinHistoryTime: the history's size and the span it was for.
  struct WithinAnswer {
    std::int64_t size;
    double span;
    std::uint32_t first;
  };
  std::optional<WithinAnswer> within_;
  ReplaceObserver repairObserver_;
  HealthReport healthReport_;
  LinkObserver linkObserver_;
};

}  // namespace vyr4
