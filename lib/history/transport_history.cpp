#include "lib/history/transport_history.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "lib/history/record_scan.h"
#include "lib/history/text_chain.h"

namespace vyr4 {
namespace {

constexpr int kMaxCopyDepth = 4;

std::uint64_t offsetOf(std::uint32_t recNo) {
  return static_cast<std::uint64_t>(recNo) * kTransportSize;
}

}  // namespace

TransportHistory::TransportHistory(Pause pause) : pause_(std::move(pause)) {}

void TransportHistory::pause(std::uint32_t ms) const {
  if (pause_) {
    pause_(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

void TransportHistory::setDirectory(const std::string& directory) {
  if (directory == directory_) return;
  closeall();
  directory_ = directory;
  historyPath_ = directory + kHistoryName;
  textPath_ = directory + kTextName;
  ring_.clear();
  carriers_.clear();
  maxTan_.fill(0);
  tornAppend_ = kNoTornAppend;
  waitingCopies_.clear();
  resetReading();
}

void TransportHistory::resetReading() {
  lastRead_ = TransportFields{};
  readOffset_ = 0;
  atChecks_ = 0;
}

void TransportHistory::closeall() {
  history_.close();
  text_.close();
}

int TransportHistory::openfahrtdbwrite() {
  if (historyPath_.empty()) return 3;
  if (!history_.open(historyPath_, true) || !text_.open(textPath_, true)) return 3;
  return 0;
}

int TransportHistory::openfahrtdbedit() {
  if (historyPath_.empty()) return 3;
  if (!history_.open(historyPath_, false) || !history_.writable()) return 3;
  if (!text_.open(textPath_, true)) return 3;
  return 0;
}

int TransportHistory::openfahrtdbread() {
  if (historyPath_.empty() || !history_.open(historyPath_, false)) return 3;
  // Records without text read without the text file; a missing one is made by the next write.
  if (!text_.isOpen()) (void)text_.open(textPath_, false);
  return 0;
}

int TransportHistory::writeext(xtransport40& record) {
  if (textPath_.empty() || !text_.open(textPath_, true)) {
    record.textPos = -1;
    record.textLen = 0;
    return 5;
  }
  return vyr4::writeext(text_, record);
}

int TransportHistory::editext(xtransport40& record) {
  if (textPath_.empty() || !text_.open(textPath_, true)) return 5;
  return vyr4::editext(text_, record);
}

int TransportHistory::readext(xtransport40& record) {
  if (!text_.isOpen() && !textPath_.empty()) (void)text_.open(textPath_, false);
  return vyr4::readext(text_, record);
}

int TransportHistory::readAtOffset(xtransport40& record, std::uint64_t offset) {
  TransportBytes bytes;
  const DataFile::Io io = history_.readAt(offset, bytes.data(), bytes.size());
  if (io == DataFile::Io::End) return 2;
  if (io == DataFile::Io::Error) return 5;
  fromBytes(bytes, record);
  lastRead_ = record;
  readOffset_ = offset + kTransportSize;
  atChecks_ = 0;
  if (vyr4::readext(text_, record) != 0) return 5;
  if (calctrchecksum(bytes) != bytes[1] || allZero(bytes)) return 6;
  if (bytes[0] != 0) return 12;
  return 0;
}

int TransportHistory::readRecord(xtransport40& record, std::uint32_t n) {
  if (openfahrtdbread() != 0) return 5;
  return readAtOffset(record, offsetOf(n));
}

int TransportHistory::readfahrt(xtransport40& record, int mode, std::uint32_t n) {
  if (mode < trread::kFirst || mode > trread::kLast || openfahrtdbread() != 0) return 5;
  std::uint64_t offset = 0;
  switch (mode) {
    case trread::kFirst:
      break;
    case trread::kPrevious:
      if (lastRead_.recNo == 0) return 2;
      offset = offsetOf(lastRead_.recNo - 1);
      break;
    case trread::kAt: {
      offset = offsetOf(n);
      while (static_cast<std::int64_t>(offset) >= history_.size()) {
        if (++atChecks_ >= kAtChecks) {
          atChecks_ = 0;
          history_.close();  // the next read opens the file again
          pause(kAtPauseMs);
          return 2;
        }
      }
      break;
    }
    case trread::kNext:
      offset = readOffset_;
      break;
    case trread::kLast: {
      const std::int64_t size = history_.size();
      if (size < static_cast<std::int64_t>(kTransportSize)) return size < 0 ? 5 : 2;
      offset = static_cast<std::uint64_t>(size) - kTransportSize;
      break;
    }
  }
  return readAtOffset(record, offset);
}

int TransportHistory::putRecord(xtransport40& record) {
  record.state = 0;
  record.checksum = calctrchecksum(record);
  const TransportBytes bytes = toBytes(record);
  return history_.writeAt(offsetOf(record.recNo), bytes.data(), bytes.size()) ? 0 : 5;
}

int TransportHistory::appendRecord(xtransport40& record) {
  record.state = 0;
  record.checksum = calctrchecksum(record);
  const TransportBytes bytes = toBytes(record);
  // Written at the end of the whole records: a torn end left before is cut off first.
  if (history_.appendRecords(bytes.data(), bytes.size(), kTransportSize) == bytes.size()) {
    tornAppend_ = kNoTornAppend;
    return 0;
  }
  // Part of the record may stand there still when it could not be cut off.
  tornAppend_ = offsetOf(record.recNo);
  return 5;
}

int TransportHistory::rewrite(xtransport40& record) {
  if (openfahrtdbedit() != 0) return 3;
  const std::int64_t size = history_.size();
  if (size < 0 || static_cast<std::int64_t>(offsetOf(record.recNo)) > size) return 5;
  (void)vyr4::editext(text_, record);  // a text that cannot be stored leaves the record without one
  return putRecord(record);
}

int TransportHistory::editfahrt(xtransport40& record) {
  const int result = rewrite(record);
  if (result == 0) CIDcheck(record);
  return result;
}

int TransportHistory::writefahrt(xtransport40& record) {
  // Closing copies that wait go first, so every record lands in the order it was due.
  if (!appendingWaiting_ && !waitingCopies_.empty() && appendWaitingCopies() != 0) return 5;
  if (openfahrtdbwrite() != 0) return 3;
  const std::int64_t size = history_.size();
  if (size < 0) return 3;
  const auto bytes = static_cast<std::uint64_t>(size);
  const std::uint64_t whole = bytes - bytes % kTransportSize;
  // A torn end is taken only when it is what this instance's own failed append left.
  if ((whole != bytes && whole != tornAppend_) || whole / kTransportSize >= kMaxRecords) return 7;
  record.recNo = static_cast<std::uint32_t>(whole / kTransportSize);
  if (record.tan == 0) record.tan = record.recNo & 0xFFFFFF;
  const std::uint32_t known = ring_.get(record.tan);
  record.prevRec = known == TanRing::kNone ? record.recNo : known;

  xtransport40 previous;
  const bool hasPrevious =
      record.prevRec != record.recNo && readRecord(previous, record.prevRec) == 0;
  if (hasPrevious) {
    record.tagCount = std::max(record.tagCount, previous.tagCount);
    record.tagTarget = std::max(record.tagTarget, previous.tagTarget);
  }
  (void)vyr4::writeext(text_, record);
  // The ring and the predecessor's link change only once the record is in place, so a failed
  // append leaves the chain as it was.
  if (appendRecord(record) != 0) return 5;
  ring_.search(record.tan, record.recNo);
  if (!hasPrevious) {
    CIDcheck(record);
    return 0;
  }
  previous.nextRec = record.recNo;
  const bool linked = putRecord(previous) == 0;
  // The predecessor's carrier check runs after this record is in place, so a closing copy
  // it appends lands behind this record and every record keeps its position as `recNo`.
  if (linked && linkObserver_) linkObserver_(previous.recNo, record.recNo);
  if (linked) CIDcheck(previous);
  CIDcheck(record);
  return 0;
}

void TransportHistory::CIDcheck(const xtransport40& record) {
  // A closing copy is the older transport's record again: it neither closes anything nor takes
  // the carrier from the transport that took it over.
  if (!CarrierTable::covers(record.carrierId) || (record.flags & trflag::kMarked) != 0) return;
  const CarrierEntry entry = carriers_.at(record.carrierId);
  // A rewrite of an older transport of the carrier leaves the carrier with the newer one, so
  // that the newer one's next rewrite does not close the older one again.
  if (entry.recNo > record.recNo && entry.tan != record.tan) return;
  xtransport40 copy;
  if (copyDepth_ < kMaxCopyDepth && closingCopyOwed(record, entry, copy)) {
    ++copyDepth_;
    appendCopy(copy);
    --copyDepth_;
  }
  carriers_.set(record.carrierId, record.tan, record.recNo);
}

bool TransportHistory::closingCopyOwed(const TransportFields& record, const CarrierEntry& entry,
                                       xtransport40& copy) {
  if (record.station == 0 || record.origin == 0 || entry.tan == record.tan || entry.recNo == 0 ||
      entry.recNo >= record.recNo) {
    return false;
  }
  if (readRecord(copy, entry.recNo) != 0 || copy.tan != entry.tan ||
      (copy.flags & (trflag::kArrived | trflag::kEnded23)) != 0) {
    return false;
  }
  copy.flags = static_cast<std::uint16_t>((copy.flags | trflag::kMarked) & ~trflag::kActive);
  copy.lastTime = record.lastTime;
  return true;
}

void TransportHistory::appendCopy(xtransport40& copy) {
  // A copy refused now is not lost: it waits, and the copies due after it wait behind it.
  if (waitingCopies_.empty() && writefahrt(copy) == 0) return;
  waitingCopies_.push_back(copy);
}

int TransportHistory::appendWaitingCopies() {
  if (appendingWaiting_) return 0;
  appendingWaiting_ = true;
  int result = 0;
  while (!waitingCopies_.empty()) {
    // Appended as it was due; a copy its own append makes waits behind the others.
    xtransport40 copy = waitingCopies_.front();
    ++copyDepth_;
    result = writefahrt(copy);
    --copyDepth_;
    if (result != 0) break;
    waitingCopies_.pop_front();
  }
  appendingWaiting_ = false;
  return result;
}

void TransportHistory::raiseMaxTan(std::uint8_t type, std::uint32_t number) {
  maxTan_[type] = std::max(maxTan_[type], number & 0xFFFFFF);
}

void TransportHistory::initTANindex(const UnderWay& underWay) {
  within_.reset();
  ring_.clear();
  carriers_.clear();
  maxTan_.fill(0);
  if (openfahrtdbread() != 0) return;
  RecordScan scan(history_, kTransportSize);
  const std::uint8_t* bytes = nullptr;
  xtransport40 record;
  // The newest record that names a transport, with the entry its carrier had before it, and
  // whether a closing copy of that entry's transport stands behind it.
  struct Taker {
    TransportFields record;
    CarrierEntry before;
    bool copied = false;
  };
  std::optional<Taker> newest;
  // Records the rebuild appends (closing copies) are read too. A damaged record (checksum,
  // `state`, all zero, or not at its own position, where a rewrite would land elsewhere) is
  // stepped over: the records behind it are indexed all the same.
  while (scan.next(bytes) == DataFile::Io::Ok) {
    const std::uint64_t n = scan.position() - 1;
    TransportBytes raw;
    std::copy_n(bytes, raw.size(), raw.begin());
    fromBytes(raw, record);
    lastRead_ = record;
    readOffset_ = (n + 1) * kTransportSize;
    // A repair's placeholder stands for a lost record: it names no transport either.
    if (!transportAt(raw, n)) continue;
    raiseMaxTan(static_cast<std::uint8_t>(record.tan >> 24), record.tan);
    ring_.search(record.tan, record.recNo);
    const bool open = (record.flags & trflag::kClosed) == 0;
    // A transport under way stays as it is on file: the caller follows it again.
    const bool followed = open && underWay && vyr4::readext(text_, record) == 0 && underWay(record);
    if (!followed && (open || (record.flags & trflag::kActive) != 0)) {
      // Only the flags change: the 128 bytes are rewritten, the text stays as it is. A rewrite
      // the disk refuses (full) leaves the record as it is on file, to be closed by a later
      // rebuild; the records behind it are indexed and followed all the same.
      if (open) record.flags |= trflag::kClosed | trflag::kClosedNoArrival;
      record.flags &= static_cast<std::uint16_t>(~trflag::kActive);
      const bool closed = openfahrtdbedit() == 0 && putRecord(record) == 0;
      // Closing copies go behind the end of the block read, so the block stays true.
      if (closed && open) CIDcheck(record);
    }
    if ((record.flags & trflag::kMarked) != 0) {
      if (newest && record.tan == newest->before.tan) newest->copied = true;
    } else {
      newest = Taker{record, {}, false};
      if (CarrierTable::covers(record.carrierId)) {
        newest->before = carriers_.at(record.carrierId);
        carriers_.set(record.carrierId, record.tan, record.recNo);
      }
    }
  }
  // The closing copy the newest record's append owed is missing when the process ended between
  // the two appends, or while the copy waited for room: it waits again, to be appended by this
  // instance's next append (unless it waits already).
  xtransport40 copy;
  if (newest && !newest->copied && closingCopyOwed(newest->record, newest->before, copy) &&
      std::none_of(waitingCopies_.begin(), waitingCopies_.end(),
                   [&](const xtransport40& waiting) { return waiting.tan == copy.tan; })) {
    waitingCopies_.push_back(copy);
  }
}

}  // namespace vyr4
