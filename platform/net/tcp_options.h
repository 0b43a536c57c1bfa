// Settings of a TCP connection, applied when it opens (client: at connect; server: to every
// connection it accepts afterwards).
#pragma once

#include <chrono>
#include <cstddef>

namespace vyr4::plat {

struct TcpOptions {
  // Keep-alive probes after `keepAliveTime` of silence (0 keeps the system's time).
  bool keepAlive = false;
  std::chrono::milliseconds keepAliveTime{0};
  // Send small writes at once (no Nagle delay).
  bool noDelay = false;
  // On: a close delivers what is still queued, then ends the connection in order.
  // Off: a close aborts the connection at once (reset), queued bytes are dropped.
  bool linger = true;
  // The kernel's receive buffer in bytes; 0 leaves it to the system, which grows it with the
  // traffic (to megabytes).
  int receiveBuffer = 0;
  // Most bytes written but not yet sent that the kernel keeps for the connection (a write
  // takes no more once they are reached, and ready-to-send comes when half have left); 0 sets
  // no limit beyond the send buffer, which the system grows to megabytes.
  int unsentLimit = 0;
  // Most bytes one read takes (at most the loop's 128 KiB read buffer). Larger reads mean fewer
  // calls for an owner that passes bulk data on; smaller ones hand an owner that answers
  // frames one at a time less at once.
  std::size_t readChunk = 64 * 1024;
};

}  // namespace vyr4::plat
