// CachedLocalTime: the local date-time of Unix milliseconds, as dateTimeFromUnixMs gives it,
// for a clock read millions of times a second. The time zone (localtime_r, which also takes
// the C library's time-zone lock) is asked once per second: the offset of the second asked
// last is kept and reused for every moment of that second.
//
// Thread: any thread; the kept offset is one atomic word.
#pragma once

#include <atomic>
#include <cstdint>

namespace vyr4 {

class CachedLocalTime {
 public:
  double FromUnixMs(std::int64_t unixMs) const;

 private:
  // The second asked last (bits 24 and up) and its offset plus kOffsetBias (low 24 bits);
  // all ones: none yet.
  mutable std::atomic<std::uint64_t> kept_{~std::uint64_t{0}};
};

}  // namespace vyr4
