/*
 * Hands out records from a buffered block and reads the next block only when the position leaves
 * the current one. The file size is measured again at that point, so records appended in the
 * meantime are found.
 */
#include "lib/history/record_scan.h"

#include <algorithm>

namespace vyr4 {

RecordScan::RecordScan(const DataFile& file, std::size_t recordSize, std::size_t blockRecords)
    : file_(file), recordSize_(recordSize), blockRecords_(blockRecords) {}

void RecordScan::restartAt(std::uint64_t index) {
  position_ = index;
  blockCount_ = 0;
}

DataFile::Io RecordScan::next(const std::uint8_t*& record) {
  // restartAt sets blockCount_ to 0, which always forces a fresh read here.
  if (position_ < blockStart_ || position_ >= blockStart_ + blockCount_) {
    const std::int64_t size = file_.size();
    if (size < 0) return DataFile::Io::Error;
    const std::uint64_t records = static_cast<std::uint64_t>(size) / recordSize_;
    if (position_ >= records) return DataFile::Io::End;
    const std::uint64_t count = std::min<std::uint64_t>(records - position_, blockRecords_);
    block_.resize(static_cast<std::size_t>(count) * recordSize_);
    const std::int64_t got = file_.readSome(position_ * recordSize_, block_.data(), block_.size());
    if (got < 0) return DataFile::Io::Error;
    blockStart_ = position_;
    // readSome may deliver less than asked. Only the whole records in what arrived count, and none
    // at all ends the scan.
    blockCount_ = static_cast<std::uint64_t>(got) / recordSize_;
    if (blockCount_ == 0) return DataFile::Io::End;
  }
  record = block_.data() + (position_ - blockStart_) * recordSize_;
  // position_ is now one past the returned record, so its index is position() - 1.
  ++position_;
  return DataFile::Io::Ok;
}

}  // namespace vyr4
