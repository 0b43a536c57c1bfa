/*
 * Decodes long CAN frames into transport records and reads the TAN a frame carries. BlockBytes
 * makes any byte at or past the frame's length, capped at canframe::kMaxLength, read as 0, so
 * short frames never read out of range. BlockToFDat checks the command, a flag bit and the
 * sub-code, then copies fixed offsets into the record; fillKindFields adds the fields that each
 * higher block kind brings.
 */
#include "lib/history/transport_block.h"

#include <algorithm>

namespace vyr4 {
namespace {

// The frame's bytes up to its length; 0 beyond.
class BlockBytes {
 public:
  explicit BlockBytes(const canmsg40_stuct& frame)
      : frame_(frame), length_(std::min<int>(frame.length(), canframe::kMaxLength)) {}
  int length() const { return length_; }
  std::uint8_t at(int n) const {
    return n < length_ ? frame_.b[static_cast<std::size_t>(n)] : std::uint8_t{0};
  }
  // Bytes `first` to `last`, most significant first.
  std::uint32_t be(int first, int last) const {
    std::uint32_t value = 0;
    // Each byte shifts the value 8 bits left: 0x01 0x02 0x03 gives 0x010203; every run used spans
    // at most four bytes.
    for (int n = first; n <= last; ++n) value = (value << 8) | at(n);
    return value;
  }

 private:
  const canmsg40_stuct& frame_;
  const int length_;
};

bool isSubCode(std::uint8_t b) {
  return b == '1' || b == '2' || b == '3';
}

std::uint16_t zoneDevice(std::uint8_t zone, std::uint8_t device) {
  return static_cast<std::uint16_t>((zone << 8) | device);
}

void fillKindFields(const BlockBytes& b, xtransport40& r) {
  const std::uint8_t kind = r.blockKind;
  if (kind < 2) return;
  std::uint8_t mode = b.at(78);
  // Kinds 2 and 3 turn mode 0x20 into 0x11 and 0x40 into 0x12; kind 4 and up keep byte 78.
  if (kind < 4 && mode == 0x20) mode = 0x11;
  if (kind < 4 && mode == 0x40) mode = 0x12;
  r.mode = mode;
  if (kind < 5) return;
  r.carrierId2 = b.be(82, 85);
  if (kind < 8) return;
  r.blk86 = b.be(86, 88);
  if (kind < 10) return;
  r.blk91 = b.at(91);
  const int n = b.at(92);
  // The text is the frame's last n bytes, taken only when 93 + n fits: length 110 with n 5 gives
  // bytes 105 to 109.
  if (n > 0 && 93 + n <= b.length()) {
    for (int i = b.length() - n; i < b.length(); ++i) r.text.push_back(static_cast<char>(b.at(i)));
  }
}

}  // namespace

xtransport40 BlockToFDat(const canmsg40_stuct& frame) {
  xtransport40 r;
  const BlockBytes b(frame);
  const std::uint8_t command = b.at(22);
  // Other commands, or bit 0x02 of byte 4 clear, give an empty record marked kMarked.
  if ((command != 200 && command != 201) || (b.at(4) & 0x02) == 0) {
    r.flags = trflag::kMarked;
    return r;
  }
  // An unknown sub-code gives an empty record without the mark.
  if (!isSubCode(b.at(26))) return r;
  // Counts bytes from 27 on; below 49 (length under 76) the record is only marked.
  const int data = b.length() - 27;
  if (data < 49) {
    r.flags = trflag::kMarked;
    return r;
  }
  const std::uint8_t zone = b.at(19);
  r.tan = b.be(27, 30);
  r.station = zoneDevice(zone, b.at(34));
  r.origin = zoneDevice(b.at(27), b.at(31));
  r.station2 = zoneDevice(zone, b.at(35));
  r.target = zoneDevice(b.at(32), b.at(33));
  r.blk36 = b.at(36);
  r.carrierId = b.be(37, 40);
  r.blk41 = b.be(41, 42);
  r.blk43 = b.be(43, 44);
  r.blk45 = b.be(45, 47);
  r.blk48 = b.be(48, 50);
  r.blk51 = b.be(51, 53);
  r.blk54 = b.be(54, 56);
  r.blk57 = b.at(57);
  r.blk58 = b.at(58);
  r.blk59 = b.at(59);
  r.blk60 = b.at(60);
  r.blk73 = b.at(73);
  r.blk74 = static_cast<std::uint16_t>(b.be(74, 75));
  // Byte 76, present from length 77, replaces the zone of both stations when it differs from byte
  // 19.
  if (data > 49 && b.at(76) != zone) {
    r.station = zoneDevice(b.at(76), b.at(34));
    r.station2 = zoneDevice(b.at(76), b.at(35));
  }
  if (data > 50) r.blockKind = b.at(77);
  fillKindFields(b, r);
  return r;
}

std::optional<FrameTan> frameTan(const canmsg40_stuct& frame) {
  const BlockBytes b(frame);
  // The command picks where the TAN type byte and its 3-byte number stand.
  switch (b.at(22)) {
    case 151:
      return FrameTan{b.at(27), b.be(28, 30)};
    case 165:
    case 21:
      return FrameTan{b.at(26), b.be(27, 29)};
    case 16:
      return FrameTan{b.at(28), b.be(29, 31)};
    case 200:
      if (isSubCode(b.at(26))) return FrameTan{b.at(27), b.be(28, 30)};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace vyr4
