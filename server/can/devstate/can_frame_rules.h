// HandleCanFrame: applies one controller frame to the device-state tables — which record
// fields it writes from which frame bytes, and which devices and zones it marks changed.
//
// Only the frame's own bytes count: a byte at or past the frame's length reads as 0, so a
// short frame never takes bytes a previous, longer frame left in a reused buffer.
// Pure over the tables; the caller's thread (the service thread).
#pragma once

#include "lib/can/can_frame.h"
#include "server/can/devstate/device_tables.h"

namespace vyr4::devstate {

// The CAN command codes whose frames HandleCanFrame uses (the service's subscription).
inline constexpr std::uint8_t kSubscribedCodes[] = {155, 71, 70, 50, 29, 20, 10, 8, 5, 73, 2};

void HandleCanFrame(DeviceStateTables& tables, const canmsg40_stuct& frame);

}  // namespace vyr4::devstate
