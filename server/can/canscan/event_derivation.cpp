/*
 * Maps one recorded CAN frame to at most one vyr4xevent_struct. Frame bytes are read through
 * FrameBytes, where reads past the frame's length give 0. A frame with the receive-error flag
 * counts as known but gives no event. The 252/252 form with byte 23 at 255 is handled apart; every
 * other frame is switched on its command byte 22. Commands 8, 71 and 155 read and update the
 * zero-filled memory, which reset clears before a scan. Each event gets the frame's file position
 * as value3 and the frame's time.
 */
#include "server/can/canscan/event_derivation.h"

#include <algorithm>

#include "lib/can/recording_format.h"

namespace vyr4 {
namespace {

// The frame's bytes up to its length; 0 at and beyond it.
class FrameBytes {
 public:
  // The length is capped at kMaxLength, so reads stop there even when the frame claims more.
  explicit FrameBytes(const canmsg40_stuct& frame)
      : frame_(frame), length_(std::min<int>(frame.length(), canframe::kMaxLength)) {}
  std::uint32_t operator[](int n) const {
    return n < length_ ? frame_.b[static_cast<std::size_t>(n)] : 0u;
  }
  // Bytes first..last, most significant first.
  std::uint32_t be(int first, int last) const {
    std::uint32_t value = 0;
    // For bytes 01 02 03 04 at 27..30, be(27, 30) gives 0x01020304; bytes past the length shift in
    // as 0.
    for (int n = first; n <= last; ++n) value = (value << 8) | (*this)[n];
    return value;
  }
  // Number of data bytes (from byte 26 on).
  int dataLength() const { return length_ - 26; }
  // Little-endian: byte 18 = 5 and byte 19 = 2 give 0x0205. Later code uses the high byte as the
  // zone.
  std::uint16_t a() const { return static_cast<std::uint16_t>((*this)[18] | ((*this)[19] << 8)); }
  std::uint16_t b() const { return static_cast<std::uint16_t>((*this)[20] | ((*this)[21] << 8)); }
  double time() const { return frame_.rxtime(); }

 private:
  const canmsg40_stuct& frame_;
  const int length_;
};

constexpr std::uint16_t kSpecialAddress = 252;

vyr4xevent_struct make(std::uint16_t address, std::uint8_t code, std::uint32_t v1,
                       std::uint32_t v2) {
  vyr4xevent_struct e;
  e.address = address;
  e.code = code;
  e.value1 = v1;
  e.value2 = v2;
  return e;
}

std::uint32_t deviceValue(const FrameBytes& f) {
  // Byte 26 passes through unchanged, except that 128 becomes 129 when byte 18 is non-zero.
  return f[26] == 128 && f[18] != 0 ? 129u : f[26];
}

std::uint16_t withDevice(std::uint16_t zoneOf, std::uint32_t device) {
  // Keeps the zone byte of `zoneOf` and swaps in the low byte of `device`: 0x0305 with 0x12 gives
  // 0x0312.
  return static_cast<std::uint16_t>((zoneOf & 0xFF00) | (device & 0xFF));
}

// Command 155 in its ordinary form, by sub-code.
std::optional<vyr4xevent_struct> derive155(const FrameBytes& f, std::uint16_t a,
                                           EventDerivation::DeviceBits& bits,
                                           EventDerivation::LastValues& lastValues) {
  const int length = f.dataLength();
  switch (f[26]) {
    case 0: {
      // Because the memory starts at zero, a first value byte of 0 for an address and index gives
      // no event.
      std::uint8_t& last = lastValues[a][f[27]];
      if (f[29] == last) return std::nullopt;
      last = static_cast<std::uint8_t>(f[29]);
      // Example: with 4 data bytes, byte 28 = 0x10 and byte 29 = 0x20, the result is 0xFF002010.
      // Byte 30 is used only past 4 data bytes and byte 31 only past 5; otherwise the top byte is
      // forced to 0xFF.
      const std::uint32_t v2 = f[28] + (f[29] << 8) + (length > 4 ? f[30] << 16 : 0) +
                               (length > 5 ? f[31] << 24 : 0xFF000000u);
      return make(a, 32, f[27], v2);
    }
    case 64:
    case 65:
      return make(a, 21, f[27], 0);
    case 68: {
      const std::uint16_t device = withDevice(a, f[28]);
      const auto mask = static_cast<std::uint8_t>(f[29]);
      // Bits are always recorded as reported. A mask sharing no confirmed bit is only marked
      // confirmed; the same mask again gives event 5. For example, 0x04 once gives nothing, and
      // 0x04 again gives an event.
      bits[device][0] |= mask;
      if ((mask & bits[device][1]) == 0) {
        bits[device][1] |= mask;
        return std::nullopt;
      }
      return make(device, 5, mask, (f[27] << 8) + f[30]);
    }
    case 80:
      return make(a, 30, f[27], 0);
    case 84:
      return make(a, 31, (f[27] << 8) + f[28], 0);
    case 97:
      return make(a, 28, f.be(27, 30), (f[31] << 8) + f[32]);
    default:
      return std::nullopt;
  }
}

}  // namespace

bool dependsOnMemory(std::uint8_t code) {
  // These are the codes whose branches read the memory: 5 from commands 8 and 155/68, 11 from 71,
  // and 32 from 155/0.
  return code == 5 || code == 11 || code == 32;
}

std::optional<double> blockRecordingHour(const vyr4xevent_struct& event) {
  // Codes 16, 17 and 22 come from command 201, whose value 2 holds recordingHourCode of the file's
  // hour.
  const bool block = event.code == 16 || event.code == 17 || event.code == 22;
  return block ? hourOfRecordingCode(event.value2) : std::nullopt;
}

EventDerivation::EventDerivation() = default;

void EventDerivation::reset() {
  memory_.Clear();
}

Derived EventDerivation::derive(const canmsg40_stuct& frame, std::uint32_t position,
                                double fileHour) {
  const FrameBytes f(frame);
  Derived out;
  // A receive-error frame reports known with no event, so callers do not treat it as unhandled.
  if ((f[4] & canframe::kFlagReceiveError) != 0) {
    out.known = true;
    return out;
  }
  const std::uint16_t a = f.a();
  const std::uint16_t b = f.b();
  const std::uint32_t command = f[22];
  const std::uint32_t sub = f[26];
  const int length = f.dataLength();
  std::optional<vyr4xevent_struct> e;
  out.known = true;

  // The event address comes from byte 27. Sub-codes 0..3 select codes 27, 33, 34 and 35 (sub 2
  // gives 34), with big-endian values from bytes 28..31 and 32..35.
  if (f[23] == 255 && a == kSpecialAddress && b == kSpecialAddress) {
    // Only command 155 has a special form; any other command in this form writes nothing.
    static constexpr std::uint8_t kCodes[] = {27, 33, 34, 35};
    if (command == 155 && sub <= 3) {
      e = make(static_cast<std::uint16_t>(f[27]), kCodes[sub], f.be(28, 31), f.be(32, 35));
    }
  } else {
    Memory& m = *memory_;
    switch (command) {
      case 10:
        e = make(a, 0, (f[26] << 8) + f[27], f[28]);
        break;
      case 29:
        // Each test is on a different byte 27, so at most one applies; code 24 takes address b.
        if (f[27] == 0) e = make(a, 1, f[26], 0);
        if (f[27] == 16) e = make(a, 23, f.be(28, 31), 0);
        if (f[27] == 1) e = make(b, 24, 0, 0);
        if (f[27] == 2) e = make(a, 25, f.be(28, 31), 0);
        break;
      case 150:
        e = make(a, 2, (f[26] << 8) + f[27], f.be(28, 31));
        break;
      case 5:
        if (a == 0) e = make(b, 3, f[26], 0);
        break;
      case 151:
        e = make(a, 4, f.be(27, 30), 0);
        break;
      case 8:
        // Gives an event only when none of byte 26's bits were reported for this address by a
        // 155/68 frame.
        if ((f[26] & m.deviceBits[a][0]) == 0) e = make(a, 5, f[26], 1);
        break;
      case 152:
        e = make(a, 6, f[26], length >= 5 ? f.be(27, 30) : 0);
        break;
      case 50:
        // Value 2 is byte 28 plus 256 when there are more than 2 data bytes, so byte 28 = 5 gives
        // 261, and 0 marks a short frame.
        e = make(a, 7, f[26], length > 2 ? f[28] + 256 : 0);
        break;
      case 20:
        if ((f[26] & 16) != 0) e = make(a, 8, f[26], 0);
        break;
      case 55: {
        std::uint32_t v2 = 0;
        // Sub 4 reads byte 30 as high and byte 29 as low; the other listed subs read bytes 27 then
        // 28.
        if (sub == 4) v2 = (f[30] << 8) + f[29];
        if (sub == 48 || sub == 64 || sub == 80 || sub == 128) v2 = (f[27] << 8) + f[28];
        e = make(a, 9, deviceValue(f), v2);
        break;
      }
      case 57:
        if (sub == 48 || sub == 64 || sub == 80 || sub == 97 || sub == 128) {
          // Byte 31 shifts the 4-byte window: k = 2 reads bytes 30..33.
          const int k = static_cast<int>(f[31]);
          e = make(a, 9, deviceValue(f), f.be(28 + k, 31 + k));
        }
        break;
      case 81:
        e = make(a, 10, 0, 0);
        break;
      case 71: {
        // The zone is a's high byte. The state is stored on every frame, but an event comes only
        // on a change, and an initial 0 matches.
        std::uint8_t& state = m.zoneState[a >> 8];
        if (f[26] != state) e = make(a, 11, f[26], 0);
        state = static_cast<std::uint8_t>(f[26]);
        break;
      }
      case 16:
        if (f[18] == 0 && f[20] == 255) e = make(a, 14, f.be(28, 31), 0);
        break;
      case 201: {
        static constexpr std::uint8_t kCodes[] = {16, 17, 22};
        // Only when byte 16 is 1 and byte 26 is ASCII '1'..'3', which map to codes 16, 17 and 22.
        // The default fileHour of -1 falls back to the frame's own time.
        if (f[16] == 1 && sub >= '1' && sub <= '3') {
          // Value 2 names the hour of the recording file that holds the block.
          e = make(a, kCodes[sub - '1'], position,
                   recordingHourCode(fileHour >= 0 ? fileHour : f.time()));
        }
        break;
      }
      case 165:
        if (f[16] == 1) e = make(a, 18, f.be(26, 29), 0);
        break;
      case 140:
        // Value 1 is little-endian from bytes 26 and 27.
        e = make(b, 26, f[26] + (f[27] << 8), f.be(28, 31));
        break;
      case 155:
        e = derive155(f, a, m.deviceBits, m.lastValues);
        break;
      default:
        // An unhandled command clears known; every other branch leaves it set even with no event.
        out.known = false;
        break;
    }
  }
  if (e) {
    e->value3 = position;
    e->time = f.time();
    out.event = e;
  }
  return out;
}

}  // namespace vyr4
