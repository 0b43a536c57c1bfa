// The device-state service's outside input: controller frames of any length into
// HandleCanFrame and request texts of any content into the request handler, then the sweep
// drained into frames as the service sends them.
//
// Input: records, each a kind byte (even: CAN frame, odd: request text with the connection
// number in the next two bytes), a length byte and that many bytes. A CAN frame's own length
// field is taken from its bytes as they come (it may claim more than was given). Checks:
// nothing crashes, every record that leaves is a whole, valid hub frame of the expected type
// and size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/hubclient/vyr4x_ovconnect.h"
#include "server/can/devstate/can_frame_rules.h"
#include "server/can/devstate/requests.h"

namespace {

using namespace vyr4;
using namespace vyr4::devstate;

struct State {
  std::unique_ptr<DeviceStateTables> tables = DeviceStateTables::Create();
  SweepState sweep;
  TVyr4xOvConnect hub;
  canmsg40_stuct frame;
  State() {
    hub.ClTyp = 6;
    hub.IsServer = true;
  }
};

void CheckFrames(const std::string& bytes, std::uint8_t type, std::size_t payload) {
  std::string_view rest(bytes);
  vyr4csdatamsg msg;
  std::size_t size = 0;
  if (take_hub_frame(rest, kHubMaxConId, msg, size) != HubFrameCheck::kComplete) std::abort();
  if (msg.msgtype != type || msg.datalen != payload) std::abort();
  rest.remove_prefix(size);
  if (type == hubmsg::kStatusRecord) {
    if (take_hub_frame(rest, kHubMaxConId, msg, size) != HubFrameCheck::kComplete) std::abort();
    if (msg.msgtype != hubmsg::kSlotRecord || msg.datalen != slot_field::kUsedLength) std::abort();
    rest.remove_prefix(size);
  }
  if (!rest.empty()) std::abort();
}

void Drain(State& s) {
  for (int items = 0; items < 70000; ++items) {
    const auto item = TakeNextItem(*s.tables, s.sweep);
    if (!item) return;
    s.hub.ConID = item->dest;
    if (item->zone) {
      const std::uint8_t zone = static_cast<std::uint8_t>(item->address >> 8);
      CheckFrames(s.hub.dataout(ZoneText(zone, s.tables->zoneValues[zone])), hubmsg::kText, 18);
    } else {
      std::string bytes = s.hub.statusout(s.tables->status[item->address]);
      bytes += s.hub.slotout(s.tables->slot[item->address]);
      CheckFrames(bytes, hubmsg::kStatusRecord, 132);
    }
  }
  std::abort();  // a sweep never hands out more items than there are addresses and zones
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static State s;
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint8_t kind = data[at];
    std::size_t length = data[at + 1];
    at += 2;
    if (kind & 1) {
      if (at + 2 > size) break;
      const std::uint16_t conid = static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8)) % 1001;
      at += 2;
      length = std::min(length, size - at);
      HandleRequest(*s.tables, s.sweep,
                    std::string(reinterpret_cast<const char*>(data + at), length), conid);
    } else {
      length = std::min(length, size - at);
      // The buffer is reused as the hub client component reuses it; only the given bytes change.
      std::memcpy(s.frame.b.data(), data + at, length);
      HandleCanFrame(*s.tables, s.frame);
    }
    at += length;
  }
  Drain(s);
  return 0;
}
