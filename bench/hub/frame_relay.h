// FrameRelay: the yardstick for the hub's own cost. It speaks just enough of the hub's
// protocol for the load driver (an 8-byte identify request on connect; the answer's client
// type tells whether the peer is the host) and forwards whole frames without checking,
// stamping or routing them: a client's frames go to the host, the host's to every client.
// It runs on the same socket layer and loop as the hub, reads at most what every target can
// take and never drops a frame, so the difference to the hub is the hub's per-frame work.
// Thread: every method on the loop's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/loop/event_loop.h"
#include "platform/net/tcp_server.h"

namespace vyr4::bench {

class FrameRelay {
 public:
  explicit FrameRelay(plat::EventLoop& loop);
  // Starts listening on 127.0.0.1 at a port the system picks; 0 when it failed.
  std::uint16_t Listen();

 private:
  struct Peer {
    bool open = false;
    bool identified = false;
    bool host = false;
    bool paused = false;
    std::string in;   // bytes of a frame not yet whole
    std::string out;  // whole frames the socket has not taken yet
  };
  static constexpr std::size_t kOutLimit = 128 * 1024;

  std::size_t ReadLimit(int n);
  void DataIn(int n, std::string_view bytes);
  void Forward(int from, std::string_view frames);
  void Flush(int n);
  void ResumePaused();
  Peer& At(int n);

  plat::TcpServer server_;
  std::vector<Peer> peers_;   // by connection number
  std::vector<int> clients_;  // identified peers that are not the host
  std::vector<int> paused_;   // peers whose reading waits for a target
  int host_ = 0;
};

}  // namespace vyr4::bench
