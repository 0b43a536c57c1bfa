/*
 * Parses client request texts and turns them into device or zone marks with a destination, and
 * walks those marks as the send sweep. A request is "cmdref " with a 4-character kind at 7..10 and
 * 4 hex digits at 11..14; for example, "cmdref dev 0102" marks device 0x0102. TakeNextItem
 * advances a cursor through addresses 2..0xFF01, returning one device or zone item per call.
 * destFor decides whether an item goes to the requester or to all clients.
 */
#include "server/can/devstate/requests.h"

namespace vyr4::devstate {
namespace {

constexpr std::uint16_t kSweepFirst = 2;
constexpr std::uint16_t kSweepLast = 0xFF01;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly 4 hex digits at text[11..14].
std::optional<std::uint16_t> hex4At11(std::string_view text) {
  // Characters after the four digits are ignored.
  if (text.size() < 15) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 11; i < 15; ++i) {
    const int digit = hexDigit(text[i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<std::uint16_t>(value);
}

// A pending send to all clients stays one: a request never narrows it to the requester. A
// pending send to another requester goes to all, so that neither requester misses its answer.
std::uint16_t destFor(bool marked, std::uint16_t markedDest, bool refreshAll,
                      std::uint16_t requester) {
  // For example, a device already marked for connection 5 and then requested by 7 goes to all
  // clients. After a refresh-all, every request in the same sweep goes to all.
  if (refreshAll || (marked && markedDest != requester)) return 0;
  return requester;
}

void RequestDevice(DeviceStateTables& t, const SweepState& sweep, std::uint16_t address,
                   std::uint16_t requester) {
  // Address 0 is ignored. The slot flag is set so the slot record is sent along with the status.
  if (address == 0) return;
  t.slot[address].set_u8(kRecordOffsetFlags, t.slot[address].flags() | slot_field::kFlagChanged);
  t.MarkDevice(address, destFor(t.deviceChanged[address] != 0, t.deviceDest[address],
                                sweep.refreshAllPending, requester));
}

void RequestZone(DeviceStateTables& t, const SweepState& sweep, std::uint8_t zone,
                 std::uint16_t requester) {
  if (zone == 0) return;
  t.MarkZone(zone, destFor(t.zoneChanged[zone] != 0, t.zoneDest[zone], sweep.refreshAllPending,
                           requester));
}

void RequestAll(DeviceStateTables& t, SweepState& sweep) {
  for (std::size_t address = 0; address < kAddresses; ++address) {
    if (!t.Valid(static_cast<std::uint16_t>(address))) continue;
    t.slot[address].set_u8(kRecordOffsetFlags, t.slot[address].flags() | slot_field::kFlagChanged);
    t.MarkDevice(static_cast<std::uint16_t>(address));
  }
  // Set after the device marks so requests arriving before this sweep ends are widened to all.
  // Zone 0 is marked but does not count in marks.
  sweep.refreshAllPending = true;
  for (std::size_t zone = 0; zone < kZones; ++zone) t.MarkZone(static_cast<std::uint8_t>(zone));
}

}  // namespace

void HandleRequest(DeviceStateTables& tables, SweepState& sweep, std::string_view text,
                   std::uint16_t requester) {
  if (text.substr(0, 7) != "cmdref ") return;
  const std::string_view what = text.substr(7, 4);
  if (what == "dev ") {
    if (auto address = hex4At11(text)) RequestDevice(tables, sweep, *address, requester);
  } else if (what == "zone") {
    if (auto zone = hex4At11(text))
      RequestZone(tables, sweep, static_cast<std::uint8_t>(*zone), requester);
  } else if (what == "all ") {
    RequestAll(tables, sweep);
  }
}

void ForgetRequester(DeviceStateTables& t, std::uint16_t requester) {
  if (requester == 0) return;  // all clients
  for (std::size_t address = 0; address < kAddresses; ++address) {
    if (t.deviceChanged[address] != 0 && t.deviceDest[address] == requester)
      t.ClearDevice(static_cast<std::uint16_t>(address));
  }
  for (std::size_t zone = 0; zone < kZones; ++zone) {
    if (t.zoneChanged[zone] != 0 && t.zoneDest[zone] == requester)
      t.ClearZone(static_cast<std::uint8_t>(zone));
  }
}

std::optional<SweepItem> TakeNextItem(DeviceStateTables& t, SweepState& sweep) {
  // With nothing marked, the walk is skipped and the sweep ends at once.
  if (t.marks != 0) {
    while (sweep.cursor < kSweepLast) {
      // The cursor starts one below the first address, so the first call checks address 2 and the
      // last checks 0xFF01.
      const std::uint16_t address = ++sweep.cursor;
      if (t.deviceChanged[address] != 0 && t.Valid(address)) {
        SweepItem item{false, address, t.deviceDest[address]};
        t.ClearDevice(address);
        t.slot[address].set_u8(kRecordOffsetFlags,
                               t.slot[address].flags() | slot_field::kFlagChanged);
        return item;
      }
      const std::uint8_t zone = static_cast<std::uint8_t>(address >> 8);
      // A zone's item sits at its device-0 address, such as 0x0300 for zone 3, so zone 0 at 0x0000
      // is never reached.
      if ((address & 0xFF) == 0 && t.zoneChanged[zone] != 0) {
        SweepItem item{true, address, t.zoneDest[zone]};
        t.ClearZone(zone);
        return item;
      }
    }
  }
  // The end of the sweep (at once when nothing is marked: the full pass would find nothing).
  sweep.refreshAllPending = false;
  sweep.cursor = kSweepFirst - 1;
  return std::nullopt;
}

std::string ZoneText(std::uint8_t zone, std::uint32_t value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "zoneref ";
  // For example, zone 3 with value 0x12AB gives "zoneref 03000012AB": two hex digits for the zone
  // and eight for the value.
  text += kHex[zone >> 4];
  text += kHex[zone & 0xF];
  for (int shift = 28; shift >= 0; shift -= 4) text += kHex[(value >> shift) & 0xF];
  return text;
}

}  // namespace vyr4::devstate
