// The service threads of the CAN network and history as the main window drives them: the
// CAN recording scanner (server/can/canscan/) and the event scanner (server/can/eventscan/);
// the gateway is in server/can/gateway/, the device-state service in server/can/devstate/.
// Thread: see ServiceThreadControl; getters and hand-overs any thread.
#pragma once

#include "server/can/canscan/vyr4_ovano_canscan.h"
#include "server/can/eventscan/vyr4_ovano_eventscan.h"

