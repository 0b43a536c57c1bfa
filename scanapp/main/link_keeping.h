// How the scan station keeps its hub link, once a second while it is not identified: a link
// stuck between TCP connect (state 1) or ready-to-send (state 2) and identification for more
// than 30 s is ended; independently a connect is made every 11th second.
// Thread: any (pure).
#pragma once

namespace vyr4 {

struct LinkSteps {
  bool disconnect = false;
  bool connect = false;
  bool operator==(const LinkSteps&) const = default;
};

// One second of a link in `state` (0..3), with the two counters of whole seconds.
LinkSteps keepLinkStep(int state, int& reconnectCounter, int& stuckCounter);

}  // namespace vyr4
