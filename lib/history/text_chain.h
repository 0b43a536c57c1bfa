// The texts of the transport records in `JobHistExt40.kvd`: chains of blocks, each an i64
// offset of the next block (-1 for the last), a u32 capacity and that many text bytes. Blocks
// are only appended; a rewrite fills the blocks of the existing chain and appends one block
// for what does not fit.
//
// A chain ends at a next offset of -1 or 0, at a next offset not beyond the current block, at
// a block of capacity 0 and at a block that passes the end of the file; at most `textLen`
// bytes are collected, so a damaged chain never loops or allocates more than the text.
// Thread: the thread that owns the file.
#pragma once

#include <cstdint>

#include "lib/history/data_file.h"
#include "lib/history/transport_record.h"

namespace vyr4 {

inline constexpr std::size_t kTextHeaderSize = 12;

// 0, or 5 when the file cannot be written: appends the record's text as one new block
// (`textPos` and `textLen` set; -1 and 0 for an empty text or a failure).
int writeext(DataFile& file, xtransport40& record);
// 0, or 5: writes the text into the record's chain, appending a block for the excess; an
// empty text gives `textPos` -1.
int editext(DataFile& file, xtransport40& record);
// 0, or 5 on a read failure (text empty, `textLen` 0): loads the text of the record's chain,
// at most `textLen` bytes (fewer where a damaged chain ends early; `textLen` stays as read).
int readext(const DataFile& file, xtransport40& record);

// Where the record's chain, walked for `textLen` bytes, ends: inside the file (whole, or ended
// early by damage there), past the end of the file (a block or its header lies behind the end:
// the file was cut after the text was written), or a read failure. `fileSize`: the file's size
// (0 when it is missing), read once by the caller for all records.
enum class TextReach { Inside, PastEnd, Error };
TextReach textReach(const DataFile& file, std::int64_t fileSize, const TransportFields& record);

}  // namespace vyr4
