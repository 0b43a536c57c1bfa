// The event derivation of the CAN scanner: one recorded CAN frame gives at most one device
// event, by the table of event codes, with the derivation's memory (the last state per zone,
// the reported and confirmed bits per device, the last value per device and index).
//
// Bytes at or past the frame's length read as 0. The memory (about 16.8 MB) is mapped once
// with the object and costs only the pages a scan has written; deriving allocates nothing.
// Thread: the owner's thread (the CAN scanner's).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "lib/can/can_frame.h"
#include "lib/history/event_record.h"
#include "platform/memory/zero_pages.h"

namespace vyr4 {

struct Derived {
  // The frame's command code is one the derivation handles.
  bool known = false;
  std::optional<vyr4xevent_struct> event;
};

// Whether an event of `code` comes from the derivation's memory as well as its frame (a device's
// bits, a zone's state, a last value): a scan that starts anew may give it for a frame that gave
// none before.
bool dependsOnMemory(std::uint8_t code);
// The hour of the recording that holds the frame of a transport block's event (its value 2);
// none for other events.
std::optional<double> blockRecordingHour(const vyr4xevent_struct& event);

class EventDerivation {
 public:
  // Per device address: reported bits, confirmed bits (command 155 'D' frames).
  using DeviceBits = std::array<std::array<std::uint8_t, 2>, 65536>;
  // Per device address and index byte: the last value byte (command 155 sub-code 0).
  using LastValues = std::array<std::array<std::uint8_t, 256>, 65536>;

  EventDerivation();

  // Clears the memory (a scan starts).
  void reset();
  // The event of `frame`, recorded at byte `position` of the hourly file of `fileHour` (the
  // frame's own hour when not given; a later one when the gateway wrote the frame while the
  // clock stood behind the newest file).
  Derived derive(const canmsg40_stuct& frame, std::uint32_t position, double fileHour = -1);

 private:
  struct Memory {
    std::array<std::uint8_t, 256> zoneState{};
    DeviceBits deviceBits{};
    LastValues lastValues{};
  };
  plat::ZeroPages<Memory> memory_;
};

}  // namespace vyr4
