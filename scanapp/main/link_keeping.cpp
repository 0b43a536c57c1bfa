/*
 * Turns one second of the hub link's state into a disconnect or a connect step, keeping the
 * caller's two counters between calls.
 */
#include "scanapp/main/link_keeping.h"

namespace vyr4 {

LinkSteps keepLinkStep(int state, int& reconnectCounter, int& stuckCounter) {
  LinkSteps steps;
  if (state == 3) {
    reconnectCounter = 0;
    stuckCounter = 0;
    return steps;
  }
  if ((state == 1 || state == 2) && ++stuckCounter > 30) {
    stuckCounter = 0;
    steps.disconnect = true;
  }
  // Post-increment: from 0, the check sees 10 only on the 11th call, which connects and starts the
  // count again.
  if (reconnectCounter++ > 9) {
    reconnectCounter = 0;
    steps.connect = true;
  }
  return steps;
}

}  // namespace vyr4
