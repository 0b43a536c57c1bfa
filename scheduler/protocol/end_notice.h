// The end notices between the hub and the scheduler host (message type 4, no data): the host
// asks for them once its link is identified (number 0), the hub then tells it of every end of
// a connection that asked it something (the number that ended, the host's own type), and the
// host answers each by letting go of that number (the same frame back). So the host ends a
// gone editor's sequence at once, and the hub hands the number to a new connection as soon as
// the host has let go of it.
// Thread: pure function; any thread.
#pragma once

#include "lib/protocol/hub_frame.h"

namespace vyr4::scheduler {

// The number (1..999) of the connection whose end `msg` tells a host of client type
// `clientType`; 0 when `msg` is no such notice.
int EndedRequester(const vyr4csdatamsg& msg, int clientType);

}  // namespace vyr4::scheduler
