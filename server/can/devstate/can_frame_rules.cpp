/*
 * Applies one subscribed CAN frame to the device-state tables by dispatching on its command byte
 * through a 256-entry rule table. Each rule reads the frame through FrameBytes and picks a target
 * address from the frame's little-endian words a (bytes 18, 19) and b (bytes 20, 21). Most rules
 * snapshot the target's status and slot records with Before, write record fields, and then mark
 * the target only if those records differ. Zone-wide helpers walk the devices of the target's zone
 * through inZoneOf and mark each device they change. All marking goes through
 * DeviceStateTables::MarkDevice and MarkZone, which keep the marks count the sweep relies on.
 */
#include "server/can/devstate/can_frame_rules.h"

#include <algorithm>
#include <cstring>

namespace vyr4::devstate {
namespace {

// Header and data bytes 0..31 of a frame, 0 at and past its length; the data length L.
class FrameBytes {
 public:
  // Copies at most 32 bytes, so bytes past the frame's length keep the array's zero fill.
  // dataLength_ counts bytes from kOffsetData and is negative for a frame shorter than its header.
  explicit FrameBytes(const canmsg40_stuct& frame) {
    const std::size_t length = frame.length();
    std::memcpy(bytes_.data(), frame.b.data(), std::min(length, bytes_.size()));
    dataLength_ = static_cast<int>(length) - static_cast<int>(canframe::kOffsetData);
  }
  std::uint8_t operator[](std::size_t at) const { return bytes_[at]; }
  int L() const { return dataLength_; }
  // In a and b, the low byte is the device and the high byte is the zone, as inZoneOf and
  // zoneValues[f[19]] use them. For example, bytes 18 = 7 and 19 = 3 give a = 0x0307.
  std::uint16_t a() const { return static_cast<std::uint16_t>(bytes_[18] | (bytes_[19] << 8)); }
  std::uint16_t b() const { return static_cast<std::uint16_t>(bytes_[20] | (bytes_[21] << 8)); }
  // Reads 8 bytes at kOffsetRxTime as a host-order double. memcpy avoids an unaligned read, and a
  // frame too short to hold these bytes yields 0.0.
  double rxtime() const {
    double t = 0;
    std::memcpy(&t, bytes_.data() + canframe::kOffsetRxTime, sizeof t);
    return t;
  }

 private:
  std::array<std::uint8_t, 32> bytes_{};
  int dataLength_ = 0;
};

// The low word is at `at` and the high word at `at + 4`; store64 writes them in the same order.
std::uint64_t load64(const vyr4xstatus_stuct& r, std::size_t at) {
  return static_cast<std::uint64_t>(r.u32(at)) | (static_cast<std::uint64_t>(r.u32(at + 4)) << 32);
}
void store64(vyr4xstatus_stuct& r, std::size_t at, std::uint64_t v) {
  r.set_u32(at, static_cast<std::uint32_t>(v));
  r.set_u32(at + 4, static_cast<std::uint32_t>(v >> 32));
}

// Sets or clears only `bit` in the flags byte and leaves the other flags as they were.
void setFlag(vyr4xstatus_stuct& r, std::uint8_t bit, bool on) {
  r.set_u8(kRecordOffsetFlags,
           static_cast<std::uint8_t>(on ? (r.flags() | bit) : (r.flags() & ~bit)));
}

// The records a frame may change, as they were before it; the target is marked when its
// records differ afterwards.
class Before {
 public:
  // Copies both records when constructed, so it must be built before the rule writes anything.
  Before(const DeviceStateTables& t, std::uint16_t address)
      : status_(t.status[address]), slot_(t.slot[address]) {}
  // A changed slot record also gets kFlagChanged, which makes SendNext send the slot along with
  // the status.
  void MarkIfChanged(DeviceStateTables& t, std::uint16_t target) const {
    const bool slotChanged = t.slot[target] != slot_;
    if (slotChanged)
      t.slot[target].set_u8(kRecordOffsetFlags, t.slot[target].flags() | slot_field::kFlagChanged);
    if (slotChanged || t.status[target] != status_) t.MarkDevice(target);
  }

 private:
  vyr4xstatus_stuct status_;
  vyr4xslotinfo_stuct slot_;
};

// Every other device of the zone with a mask at offset 80 hands it over to offset 124.
void MoveZoneMasks(DeviceStateTables& t, std::uint16_t owner) {
  // Device 0 is included and only the owner is skipped. For example, another device with mask 0x05
  // and moved mask 0x10 ends with mask 0 and moved mask 0x15, and is marked.
  for (int device = 0; device < 256; ++device) {
    const std::uint16_t other = inZoneOf(owner, static_cast<std::uint8_t>(device));
    vyr4xstatus_stuct& r = t.status[other];
    if (other == owner || r.u32(status_at::kMask) == 0) continue;
    r.set_u32(status_at::kMovedMask, r.u32(status_at::kMovedMask) | r.u32(status_at::kMask));
    r.set_u32(status_at::kMask, 0);
    t.MarkDevice(other);
  }
}

// Clears byte `mark` on every device 1..254 of the zone that has it, marking each.
void ClearZoneMark(DeviceStateTables& t, std::uint16_t inZone, std::size_t mark) {
  // Devices 0 and 255 of the zone are left untouched.
  for (int device = 1; device <= 254; ++device) {
    const std::uint16_t address = inZoneOf(inZone, static_cast<std::uint8_t>(device));
    if (t.status[address].u8(mark) == 0) continue;
    t.status[address].set_u8(mark, 0);
    t.MarkDevice(address);
  }
}

// The device reports itself: its state bytes, and it answers again.
void OwnStatus(DeviceStateTables& t, const FrameBytes& f, std::uint16_t target) {
  vyr4xstatus_stuct& r = t.status[target];
  // The no-answer flag is cleared only while fewer than 3 reports have gone unanswered. If the
  // count had reached 3, this answer only resets the count to 0, and the next own status clears
  // the flag.
  if (t.silentCount[target] < 3) setFlag(r, status_field::kFlagNoAnswer, false);
  t.silentCount[target] = 0;
  r.set_u8(status_at::kState, f[26]);
  // The bytes are stored in the order b29, b27, b28; kState30 becomes 0 when the frame has 4 or
  // fewer data bytes.
  if (f.L() > 2) {
    r.set_u8(status_at::kState29, f[29]);
    r.set_u8(status_at::kState29 + 1, f[27]);
    r.set_u8(status_at::kState29 + 2, f[28]);
  }
  r.set_u8(status_at::kState30, f.L() > 4 ? f[30] : 0);
}

// Device 0 of the zone reports about the device: one more report without its own answer.
void ReportedStatus(DeviceStateTables& t, std::uint16_t target) {
  // The count saturates at UINT32_MAX instead of wrapping back to 0.
  if (t.silentCount[target] != UINT32_MAX) ++t.silentCount[target];
  if (t.silentCount[target] >= 3) setFlag(t.status[target], status_field::kFlagNoAnswer, true);
}

void Status(DeviceStateTables& t, const FrameBytes& f) {
  if (f[18] == 240) return;
  // A frame from the device itself targets a. A report by device 0 targets device f[20] of a's
  // zone when f[21] is 255, and otherwise targets b. For example, bytes 18..21 = 0, 3, 7, 255 give
  // a = 0x0300 and a target of 0x0307.
  const std::uint16_t target = f[18] != 0 ? f.a() : f[21] == 255 ? inZoneOf(f.a(), f[20]) : f.b();
  const Before before(t, target);
  if (f[18] != 0) {
    OwnStatus(t, f, target);
  } else {
    ReportedStatus(t, target);
  }
  vyr4xstatus_stuct& r = t.status[target];
  // Every status frame stamps the record format, the valid flag and the slot header. The valid
  // flag is what Valid, RequestAll and the sweep test before they send a device.
  r.set_u8(kRecordOffsetFormat, kRecordFormat);
  setFlag(r, status_field::kFlagValid, true);
  vyr4xslotinfo_stuct& s = t.slot[target];
  s.set_u8(kRecordOffsetFormat, kRecordFormat);
  s.set_usedlen(slot_field::kUsedLength);
  s.set_u16(slot_at::kAddress, target);
  before.MarkIfChanged(t, target);
}

void Command5(DeviceStateTables& t, const FrameBytes& f) {
  if (f[18] == 0) {
    const std::uint16_t target = f.b();
    const Before before(t, target);
    // Index f[21] is the zone byte of b. The clamp keeps the slot index within the 32 slot
    // entries.
    t.zoneSlotIndex[f[21]] = std::min<std::uint8_t>(f[26], 31);
    t.status[target].set_u8(status_at::kCommand20Bit4, 0);
    // Clears kCommand5Mark on devices 1..254 of the zone and then sets it on the target, so among
    // those devices only the target holds it.
    ClearZoneMark(t, target, status_at::kCommand5Mark);
    t.status[target].set_u8(status_at::kCommand5Mark, 1);
    before.MarkIfChanged(t, target);
    return;
  }
  const std::uint16_t target = f.a();
  const Before before(t, target);
  if ((f[26] & 0x08) != 0) {
    // Byte 3 of the entry at the zone's slot index is set. For example, index 5 gives 8 + 20 + 3 =
    // 31.
    const std::size_t top = slot_at::kEntries + 4 * t.zoneSlotIndex[f[19]] + 3;
    t.slot[target].set_u8(top, 0xFF);
  }
  before.MarkIfChanged(t, target);
}

void Command8(DeviceStateTables& t, const FrameBytes& f) {
  // The frame is ignored when f[20] is not 0.
  if (f[20] != 0) return;
  const std::uint16_t target = f.a();
  const Before before(t, target);
  std::uint32_t m1 = f[26];
  std::uint32_t m2 = f[28];
  // A high byte from f[30] and f[31] is placed at bits 8, 16 or 24. For example, f[26] = 0x01,
  // f[29] = 32 and f[30] = 0x02 give m1 = 0x00020001. Any other f[29] leaves only the low byte.
  const int shift = f[29] == 16 ? 8 : f[29] == 32 ? 16 : f[29] == 48 ? 24 : 0;
  if (shift != 0) {
    m1 |= static_cast<std::uint32_t>(f[30]) << shift;
    m2 |= static_cast<std::uint32_t>(f[31]) << shift;
  }
  vyr4xstatus_stuct& r = t.status[target];
  // The mask moves out of the zone's other devices only when a nonzero mask arrives; m2 is always
  // written and ORed into kMasksEver.
  if (m1 != 0) {
    r.set_u32(status_at::kMask, m1);
    MoveZoneMasks(t, target);
  }
  r.set_u32(status_at::kMask2, m2);
  r.set_u32(status_at::kMasksEver, r.u32(status_at::kMasksEver) | m2);
  before.MarkIfChanged(t, target);
}

void Command10(DeviceStateTables& t, const FrameBytes& f) {
  if (f[18] == 0) return;
  // Only entry indexes 0..31 are taken, and 254 is stored as entry 31.
  if (f[29] >= 32 && f[29] != 254) return;
  const std::uint16_t target = f.a();
  const std::size_t k = f[29] == 254 ? 31 : f[29];
  vyr4xslotinfo_stuct& s = t.slot[target];
  // For example, k = 3 puts the entry at offset 20 and the receive time at offset 160, and sets
  // mask bit 3.
  s.set_u32(slot_at::kEntries + 4 * k, (static_cast<std::uint32_t>(f[30]) << 24) |
                                           (static_cast<std::uint32_t>(f[28]) << 16) |
                                           (static_cast<std::uint32_t>(f[26]) << 8) | f[27]);
  const double time = f.rxtime();
  std::memcpy(s.bytes.data() + slot_at::kTimes + 8 * k, &time, sizeof time);
  s.set_u32(slot_at::kMask, s.u32(slot_at::kMask) | (1u << k));
  // The entry counts as changed even when its value is the same.
  s.set_u8(kRecordOffsetFlags, s.flags() | slot_field::kFlagChanged);
  t.MarkDevice(target);
}

void Command20(DeviceStateTables& t, const FrameBytes& f) {
  std::uint16_t target = f.a();
  // The snapshot is always of a, even when a report by device 0 switches target to b below.
  const Before before(t, f.a());
  if (f[18] == 0) {
    target = f.b();
    ClearZoneMark(t, target, status_at::kCommand20Mark);
    t.status[target].set_u8(status_at::kCommand20Bit4, 0);
    t.status[target].set_u8(status_at::kCommand20Mark, 1);
  }
  // Bit 0x10 of f[26] sets kCommand20Bit4. Command 5 and a device-0 command 20 are what reset it.
  if ((f[26] & 0x10) != 0) t.status[target].set_u8(status_at::kCommand20Bit4, 1);
  before.MarkIfChanged(t, target);
}

void Command50(DeviceStateTables& t, const FrameBytes& f) {
  const std::uint16_t target = f.a();
  const Before before(t, target);
  vyr4xstatus_stuct& r = t.status[target];
  // The value 52 replaces the initial 255, marking that a command-50 frame has been seen.
  r.set_u8(status_at::kAirUnitMark, 52);
  r.set_u8(status_at::kAirUnit, f[26]);
  r.set_u8(status_at::kAirUnit + 1, f[27]);
  r.set_u8(status_at::kAirUnit + 2, f[28]);
  r.set_u8(status_at::kAirUnit + 3, f.L() > 3 ? f[29] : 0);
  before.MarkIfChanged(t, target);
}

void Command70(DeviceStateTables& t, const FrameBytes& f) {
  const std::uint16_t a = f.a();
  // Only for f[26] = 18, a device byte of 128 or more, and f[29] = 1. For example, a = 0x0385
  // flags both 0x0385 and 0x0305.
  if (f[26] != 18 || (a & 0xFF) < 128 || f[29] != 1) return;
  t.twinFlags[a] = 1;
  t.twinFlags[a - 128] = 1;
}

void Command71(DeviceStateTables& t, const FrameBytes& f) {
  const std::uint32_t v =
      f[26] | (f[27] << 8) | (f[28] << 16) | (static_cast<std::uint32_t>(f[29]) << 24);
  const std::uint8_t zone = f[19];
  const std::uint32_t old = t.zoneValues[zone];
  // An unchanged value returns at once and marks nothing.
  if (v == old) return;
  const std::uint16_t inZone = f.a();
  // Only when the low byte turns to 5 from another value are the moved masks and flagged switches
  // of the zone's devices cleared.
  if ((v & 0xFF) == 5 && (old & 0xFF) != 5) {
    for (int device = 0; device < 256; ++device) {
      const std::uint16_t address = inZoneOf(inZone, static_cast<std::uint8_t>(device));
      vyr4xstatus_stuct& r = t.status[address];
      if (r.u32(status_at::kMovedMask) == 0) continue;
      r.set_u32(status_at::kMovedMask, 0);
      r.set_u8(status_at::kFlaggedSwitch, 0);
      t.MarkDevice(address);
    }
  }
  t.zoneValues[zone] = v;
  t.MarkZone(zone);
  // Every valid device 1..255 of the zone receives a copy of the zone value and is marked, even if
  // its copy was already equal.
  for (int device = 1; device <= 255; ++device) {
    const std::uint16_t address = inZoneOf(inZone, static_cast<std::uint8_t>(device));
    if (!t.Valid(address)) continue;
    t.status[address].set_u32(status_at::kZoneValue, v);
    t.MarkDevice(address);
  }
}

// Sub-code 0: element entries under mapped indexes.
void Elements(DeviceStateTables& t, const FrameBytes& f) {
  const std::uint16_t target = f.a();
  int i = f[27];
  bool mapped = true;
  // On a twin-flagged device, indexes 0..3 all collapse to 1. Otherwise 16 and 17 become 4 and 5,
  // 49 becomes 14, 80 becomes 0, and 32..39 become 6..13. Indexes 4..15 are stored without a mask
  // bit, and anything above 15 is dropped.
  if (i <= 3 && t.twinFlags[target] != 0) {
    i = 1;
  } else if (i == 16 || i == 17) {
    i -= 12;
  } else if (i == 49) {
    i = 14;
  } else if (i == 80) {
    i = 0;
  } else if (i >= 32 && i <= 39) {
    i -= 26;
  } else {
    mapped = i <= 3;
  }
  if (i > 15) return;
  const Before before(t, target);
  vyr4xstatus_stuct& r = t.status[target];
  if (mapped)
    r.set_u16(status_at::kEntryMask,
              static_cast<std::uint16_t>(r.u16(status_at::kEntryMask) | (1u << i)));
  // For example, index 35 maps to 9, goes to offset 14 + 36 = 50, and sets mask bit 9.
  const std::size_t at = status_at::kEntries + 4 * static_cast<std::size_t>(i);
  r.set_u8(at, f[28]);
  r.set_u8(at + 1, f[29]);
  r.set_u8(at + 2, f.L() > 4 ? f[30] : 0);
  r.set_u8(at + 3, f.L() > 5 ? f[31] : 0);
  before.MarkIfChanged(t, target);
}

void Command155(DeviceStateTables& t, const FrameBytes& f) {
  const std::uint16_t a = f.a();
  switch (f[26]) {
    case 0:
      Elements(t, f);
      return;
    case 2: {
      if (f[28] != 4) return;
      const std::uint16_t target = inZoneOf(a, f[27]);
      const Before before(t, a);
      setFlag(t.status[target], status_field::kFlagNoAnswer, true);
      // Setting the count to 3 means the next own status does not clear the flag and only resets
      // the count. The answer after that one clears it.
      t.silentCount[target] = 3;
      before.MarkIfChanged(t, target);
      return;
    }
    case '8': {
      const std::uint16_t target = inZoneOf(a, 1);
      const Before before(t, a);
      vyr4xslotinfo_stuct& s = t.slot[target];
      // Only entries 0..15 are rewritten. For example, mask 0x0005 gives entries 0 and 2 the value
      // 0x01000000 and the rest 0xFFFFFFFF.
      const std::uint32_t mask = (static_cast<std::uint32_t>(f[27]) << 8) | f[28];
      s.set_u32(slot_at::kMask, mask);
      for (std::size_t k = 0; k < 16; ++k)
        s.set_u32(slot_at::kEntries + 4 * k, (mask >> k) & 1 ? 0x01000000u : 0xFFFFFFFFu);
      before.MarkIfChanged(t, target);
      return;
    }
    case 'C': {
      const Before before(t, a);
      vyr4xstatus_stuct& r = t.status[a];
      // Replaces the whole 64-bit value with 16 bits, clearing bits 16..63. kBitsEver keeps every
      // bit ever seen.
      store64(r, status_at::kBits, (static_cast<std::uint64_t>(f[27]) << 8) | f[28]);
      store64(r, status_at::kBitsEver,
              load64(r, status_at::kBitsEver) | load64(r, status_at::kBits));
      before.MarkIfChanged(t, a);
      return;
    }
    case 'D': {
      const std::uint16_t target = inZoneOf(a, f[28]);
      const Before before(t, target);
      vyr4xstatus_stuct& r = t.status[target];
      r.set_u32(status_at::kMask, f[29]);
      MoveZoneMasks(t, target);
      r.set_u32(status_at::kMasksEver, r.u32(status_at::kMasksEver) | r.u32(status_at::kMask));
      // Each set bit j of f[29] receives the value f[30]. With flag 0x10 in f[27], the highest set
      // bit wins the flagged switch, so f[29] = 0x06 gives switch number 3.
      for (int j = 0; j < 8; ++j) {
        if (((f[29] >> j) & 1) == 0) continue;
        r.set_u8(status_at::kSwitchValues + static_cast<std::size_t>(j), f[30]);
        if ((f[27] & 0x10) != 0)
          r.set_u8(status_at::kFlaggedSwitch, static_cast<std::uint8_t>(j + 1));
      }
      before.MarkIfChanged(t, target);
      return;
    }
    case 'F': {
      // Bit numbers 0..39 are accepted; f[28] nonzero sets the bit and zero clears it.
      if (f[27] > 39) return;
      const Before before(t, a);
      vyr4xstatus_stuct& r = t.status[a];
      std::uint64_t bits = load64(r, status_at::kBits);
      const std::uint64_t bit = std::uint64_t{1} << f[27];
      bits = f[28] != 0 ? (bits | bit) : (bits & ~bit);
      store64(r, status_at::kBits, bits);
      store64(r, status_at::kBitsEver, load64(r, status_at::kBitsEver) | bits);
      before.MarkIfChanged(t, a);
      return;
    }
    case 'G': {
      const std::uint16_t target = inZoneOf(a, f[27]);
      const Before before(t, target);
      t.status[target].set_u8(status_at::kExtraState, f[28]);
      before.MarkIfChanged(t, target);
      return;
    }
    default:
      return;
  }
}

// The rule of each command code; codes without one change nothing (29 among them).
using Rule = void (*)(DeviceStateTables&, const FrameBytes&);
// Built at compile time. Codes without a rule stay null, and a byte index always falls within the
// 256 entries.
constexpr std::array<Rule, 256> kRules = [] {
  std::array<Rule, 256> rules{};
  rules[2] = Status;
  rules[73] = Status;
  rules[5] = Command5;
  rules[8] = Command8;
  rules[10] = Command10;
  rules[20] = Command20;
  rules[50] = Command50;
  rules[70] = Command70;
  rules[71] = Command71;
  rules[155] = Command155;
  return rules;
}();

}  // namespace

void HandleCanFrame(DeviceStateTables& tables, const canmsg40_stuct& frame) {
  const FrameBytes f(frame);
  // The frame is copied before any rule runs, so rules read only the frame's own bytes.
  if (const Rule rule = kRules[f[canframe::kOffsetCommand]]) rule(tables, f);
}

}  // namespace vyr4::devstate
