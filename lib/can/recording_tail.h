// Where the whole frames of a recording end. A power cut may tear the last frame: cut through a
// record, or between its head record and its continuation records, so that a file on the grid
// of 40-byte records still ends in a frame that no reader can put together.
// Free function without state; any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace vyr4 {

// The end of the last whole frame among the first `size` bytes of the recording open for reading
// on `fd`: `size` down to whole records, less the records of a last frame whose continuation
// records do not all lie there. Records no head leads are not judged (they stay). nullopt when
// the file cannot be read.
std::optional<std::uint64_t> wholeFramesEnd(int fd, std::uint64_t size);

}  // namespace vyr4
