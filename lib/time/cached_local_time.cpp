/*
 * Turns Unix milliseconds into the local date-time value and asks for the zone offset only when
 * the second changes. The second and its offset share one atomic word, so a reader never pairs a
 * second with another second's offset, even when threads overwrite each other.
 */
#include "lib/time/cached_local_time.h"

#include "lib/time/datetime.h"

namespace vyr4 {
namespace {

constexpr int kOffsetBits = 24;
// Offsets are stored plus 2^23, e.g. 3600 as 8392208, so only offsets strictly between -2^23 and
// 2^23 seconds fit; the check below enforces this.
constexpr std::int64_t kOffsetBias = std::int64_t{1} << (kOffsetBits - 1);
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;
// Seconds that fit beside the offset, the all-ones word (nothing kept) left out.
constexpr std::int64_t kSecondsLimit = (std::int64_t{1} << (64 - kOffsetBits)) - 1;

}  // namespace

double CachedLocalTime::FromUnixMs(std::int64_t unixMs) const {
  // Negative moments and seconds at or past kSecondsLimit skip the cache, which also keeps the
  // initial all-ones word from ever matching.
  if (unixMs < 0 || unixMs / 1000 >= kSecondsLimit) return dateTimeFromUnixMs(unixMs);
  const auto second = static_cast<std::uint64_t>(unixMs / 1000);
  const std::uint64_t kept = kept_.load(std::memory_order_relaxed);
  if (kept >> kOffsetBits == second) {
    const auto offset = static_cast<std::int64_t>(kept & kOffsetMask) - kOffsetBias;
    return dateTimeFromLocalMs(unixMs + offset * 1000);
  }
  const auto offset = localSecondsOffset(static_cast<std::int64_t>(second));
  if (!offset || *offset <= -kOffsetBias || *offset >= kOffsetBias)
    return dateTimeFromUnixMs(unixMs);
  kept_.store(second << kOffsetBits | static_cast<std::uint64_t>(*offset + kOffsetBias),
              std::memory_order_relaxed);
  return dateTimeFromLocalMs(unixMs + *offset * 1000);
}

}  // namespace vyr4
