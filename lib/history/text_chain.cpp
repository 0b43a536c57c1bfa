/*
 * Reads and writes record texts as chains of blocks. walkChain follows the block headers through
 * readBlock and chainGoesOn until `need` bytes are covered. writeext appends one block, and
 * editext overwrites the existing blocks in order and links one appended block for the rest.
 * readext copies at most textLen bytes out of the walked blocks, and textReach only tells where a
 * chain ends. Headers are copied with memcpy in host byte order.
 */
#include "lib/history/text_chain.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace vyr4 {
namespace {

struct Block {
  std::int64_t at = 0;
  std::int64_t next = -1;
  std::uint32_t capacity = 0;
};

// Bytes 0 to 7 hold the next offset and bytes 8 to 11 the capacity.
std::array<std::uint8_t, kTextHeaderSize> header(std::int64_t next, std::uint32_t capacity) {
  std::array<std::uint8_t, kTextHeaderSize> bytes{};
  std::memcpy(bytes.data(), &next, 8);
  std::memcpy(bytes.data() + 8, &capacity, 4);
  return bytes;
}

// Reads the block at `at`; End when it is no (whole) block of the file.
DataFile::Io readBlock(const DataFile& file, std::int64_t at, std::int64_t fileSize, Block& block) {
  std::array<std::uint8_t, kTextHeaderSize> bytes{};
  const DataFile::Io io = file.readAt(static_cast<std::uint64_t>(at), bytes.data(), bytes.size());
  if (io != DataFile::Io::Ok) return io;
  block.at = at;
  std::memcpy(&block.next, bytes.data(), 8);
  std::memcpy(&block.capacity, bytes.data() + 8, 4);
  const std::int64_t end = at + static_cast<std::int64_t>(kTextHeaderSize) + block.capacity;
  // Example: a block at 100 with capacity 50 ends at 162, so in a 150-byte file it is End, not a
  // usable block.
  if (block.capacity == 0 || end > fileSize) return DataFile::Io::End;
  return DataFile::Io::Ok;
}

bool chainGoesOn(const Block& block) {
  // Only a strictly forward link continues the chain, so -1, 0 and backward links end it and no
  // cycle can be followed.
  return block.next > block.at;
}

// The usable blocks of the chain from `start`, as far as `need` text bytes reach; false on a
// read failure.
bool walkChain(const DataFile& file, std::int64_t start, std::size_t need,
               std::vector<Block>& blocks) {
  const std::int64_t fileSize = file.size();
  if (fileSize < 0) return false;
  std::size_t covered = 0;
  std::int64_t at = start;
  // A block that is not whole ends the walk quietly with the blocks found so far. Only a read
  // Error makes it fail.
  while (at >= 0 && covered < need) {
    Block block;
    const DataFile::Io io = readBlock(file, at, fileSize, block);
    if (io == DataFile::Io::Error) return false;
    if (io == DataFile::Io::End) break;
    blocks.push_back(block);
    covered += block.capacity;
    if (!chainGoesOn(block)) break;
    at = block.next;
  }
  return true;
}

void noText(xtransport40& record) {
  record.textPos = -1;
  record.textLen = 0;
}

std::size_t textLength(const xtransport40& record) {
  // Capped so the length fits the 16-bit textLen; a longer text is cut.
  return std::min<std::size_t>(record.text.size(), 0xFFFF);
}

}  // namespace

int writeext(DataFile& file, xtransport40& record) {
  // Cleared first so that every failure leaves the record with no text.
  noText(record);
  if (!file.writable()) return 5;
  const std::size_t length = textLength(record);
  if (length == 0) return 0;
  std::string bytes(kTextHeaderSize + length, '\0');
  const auto head = header(-1, static_cast<std::uint32_t>(length));
  std::memcpy(bytes.data(), head.data(), head.size());
  std::memcpy(bytes.data() + kTextHeaderSize, record.text.data(), length);
  const std::int64_t at = file.append(bytes.data(), bytes.size());
  if (at < 0) return 5;
  record.textPos = at;
  record.textLen = static_cast<std::uint16_t>(length);
  return 0;
}

int editext(DataFile& file, xtransport40& record) {
  const std::size_t length = textLength(record);
  if (length == 0) {
    noText(record);
    return 0;
  }
  if (!file.writable()) return 5;
  std::vector<Block> blocks;
  // When there is no chain, a failed walk or no usable block, a fresh block is written. The old
  // chain stays in the file.
  if (record.textPos < 0 || !walkChain(file, record.textPos, length, blocks) || blocks.empty()) {
    return writeext(file, record);
  }
  std::string_view rest(record.text.data(), length);
  for (const Block& block : blocks) {
    // Example: a 30-byte text over blocks of capacity 10 and 15 fills both, and the last 5 bytes
    // go into an appended block.
    const std::size_t n = std::min<std::size_t>(rest.size(), block.capacity);
    if (!file.writeAt(static_cast<std::uint64_t>(block.at) + kTextHeaderSize, rest.data(), n)) {
      return 5;
    }
    rest.remove_prefix(n);
  }
  if (!rest.empty()) {
    std::string bytes(kTextHeaderSize + rest.size(), '\0');
    const auto head = header(-1, static_cast<std::uint32_t>(rest.size()));
    std::memcpy(bytes.data(), head.data(), head.size());
    std::memcpy(bytes.data() + kTextHeaderSize, rest.data(), rest.size());
    const std::int64_t at = file.append(bytes.data(), bytes.size());
    if (at < 0) return 5;
    const Block& last = blocks.back();
    // The last block keeps its capacity but now points to the appended block. The new block lies
    // at the file's end, past last.at, so chainGoesOn follows it.
    const auto link = header(at, last.capacity);
    if (!file.writeAt(static_cast<std::uint64_t>(last.at), link.data(), link.size())) return 5;
  }
  // textPos stays at the old chain's start. Bytes beyond textLen left in the last block are never
  // read.
  record.textLen = static_cast<std::uint16_t>(length);
  return 0;
}

TextReach textReach(const DataFile& file, std::int64_t fileSize, const TransportFields& record) {
  std::size_t covered = 0;
  std::int64_t at = record.textPos;
  while (at >= 0 && covered < record.textLen) {
    // A header lying behind the end means the file was cut after the text was written.
    if (at + static_cast<std::int64_t>(kTextHeaderSize) > fileSize) return TextReach::PastEnd;
    Block block;
    const DataFile::Io io = readBlock(file, at, fileSize, block);
    if (io == DataFile::Io::Error) return TextReach::Error;
    if (io == DataFile::Io::End) {
      // Since the header is inside the file, End with capacity 0 is a zero-capacity block there
      // (damage inside). Otherwise the block's bytes pass the end.
      return block.capacity == 0 ? TextReach::Inside : TextReach::PastEnd;
    }
    covered += block.capacity;
    if (!chainGoesOn(block)) break;
    at = block.next;
  }
  return TextReach::Inside;
}

int readext(const DataFile& file, xtransport40& record) {
  record.text.clear();
  if (record.textPos < 0) record.textLen = 0;
  if (record.textPos < 0 || record.textLen == 0) return 0;
  std::vector<Block> blocks;
  if (!walkChain(file, record.textPos, record.textLen, blocks)) {
    record.textLen = 0;
    return 5;
  }
  for (const Block& block : blocks) {
    // Bounded by what textLen still lacks, so the text never exceeds textLen. A chain ending early
    // gives a shorter text while textLen stays.
    const std::size_t n =
        std::min<std::size_t>(record.textLen - record.text.size(), block.capacity);
    const std::size_t from = record.text.size();
    record.text.resize(from + n);
    if (file.readAt(static_cast<std::uint64_t>(block.at) + kTextHeaderSize,
                    record.text.data() + from, n) != DataFile::Io::Ok) {
      // On a failed read no partial text is left behind.
      record.text.clear();
      record.textLen = 0;
      return 5;
    }
  }
  return 0;
}

}  // namespace vyr4
