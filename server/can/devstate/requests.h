// The device-state requests and the sweep that picks what to send next.
//
// Requests are 8-bit texts with fields at fixed positions: "cmdref dev XXXX" (a device's
// records to the requester), "cmdref zoneXXXX" (a zone value, the low byte of XXXX), "cmdref all "
// (every valid device and every zone to all clients), "cmdack " and "cmdstop" (accepted, no
// effect). XXXX is exactly 4 hex digits, either case; a text shorter than its fields, other
// digits, address 0 or zone 0 change nothing. A record waiting for all clients, or for another
// requester, goes to all clients.
//
// The sweep looks at addresses 2 to 0xFF01 in turn, resuming where it stopped, and hands out
// one marked item at a time: a marked device whose status record is valid, or the zone value
// of a marked zone at its device 0. A marked device whose record is not valid stays marked.
// Pure over the tables; the service thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/can/devstate/device_tables.h"

namespace vyr4::devstate {

struct SweepState {
  std::uint16_t cursor = 1;
  bool refreshAllPending = false;  // a refresh of all records is under way
};

// Applies one request of connection `requester` (0: all clients).
void HandleRequest(DeviceStateTables& tables, SweepState& sweep, std::string_view text,
                   std::uint16_t requester);

// A requester (hub connection) that has ended: what was marked for it alone goes nowhere.
void ForgetRequester(DeviceStateTables& tables, std::uint16_t requester);

struct SweepItem {
  bool zone = false;
  std::uint16_t address = 0;  // the device, or the zone's device 0
  std::uint16_t dest = 0;     // connection number, 0 all clients
};

// The next item (its mark cleared, a device's slot record flagged as to be sent), or nothing
// when the sweep reached its end (it then starts again from the beginning next time).
std::optional<SweepItem> TakeNextItem(DeviceStateTables& tables, SweepState& sweep);

// "zoneref " + zone as 2 and value as 8 upper-case hex digits.
std::string ZoneText(std::uint8_t zone, std::uint32_t value);

}  // namespace vyr4::devstate
