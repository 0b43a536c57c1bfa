// Raises the process's open-file limit so a server can hold 1000 and more connections.
// Thread: any, at program start.
#pragma once

namespace vyr4::plat {

// Raises the soft limit to `wanted`, or to the hard limit when that is lower (a soft limit
// already higher is kept). Returns the soft limit now in force, -1 when it cannot be read.
long raiseOpenFileLimit(long wanted = 8192);

}  // namespace vyr4::plat
