// Reads the fixed-size records of a file in order, a block of records per system call: the
// whole-file passes of the history store (index rebuild, health check and repair).
// The file's size is measured again when a block is used up; `restartAt` drops the block
// (after the owner wrote into the file).
// Thread: the thread that owns the file.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/history/data_file.h"

namespace vyr4 {

class RecordScan {
 public:
  RecordScan(const DataFile& file, std::size_t recordSize, std::size_t blockRecords = 1024);

  // The next whole record (Ok), End when the file holds no further whole record, Error.
  DataFile::Io next(const std::uint8_t*& record);
  // Index of the record the next call returns.
  std::uint64_t position() const { return position_; }
  void restartAt(std::uint64_t index);

 private:
  const DataFile& file_;
  const std::size_t recordSize_;
  const std::size_t blockRecords_;
  std::vector<std::uint8_t> block_;
  std::uint64_t blockStart_ = 0;
  std::uint64_t blockCount_ = 0;
  std::uint64_t position_ = 0;
};

}  // namespace vyr4
