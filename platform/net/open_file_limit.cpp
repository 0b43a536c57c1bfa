/*
 * Raises the soft RLIMIT_NOFILE toward a wanted count, capped by the hard limit.
 */
#include "platform/net/open_file_limit.h"

#include <sys/resource.h>

namespace vyr4::plat {

long raiseOpenFileLimit(long wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  rlim_t target = static_cast<rlim_t>(wanted);
  // With wanted 8192 and a hard limit of 4096, the target becomes 4096.
  if (limit.rlim_max != RLIM_INFINITY && target > limit.rlim_max) target = limit.rlim_max;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= target) {
    // An unlimited soft limit is reported as `wanted` itself.
    return limit.rlim_cur == RLIM_INFINITY ? wanted : static_cast<long>(limit.rlim_cur);
  }
  rlim_t before = limit.rlim_cur;
  limit.rlim_cur = target;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return static_cast<long>(before);
  return static_cast<long>(target);
}

}  // namespace vyr4::plat
