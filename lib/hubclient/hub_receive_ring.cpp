/*
 * Buffers raw hub bytes in a power-of-two ring and checks the frame at its head. Indexes wrap with
 * kMask, so a span that crosses the end is handled as two copies or two XOR passes. examineHead
 * only peeks, for datain. takeHead copies header and payload into a vyr4csdatamsg and advances
 * read_ before it checks the checksum and type, so a bad frame has already left the ring when
 * kError comes back.
 */
#include "lib/hubclient/hub_receive_ring.h"

#include <algorithm>
#include <cstring>

namespace vyr4 {

namespace {

// Types a receiver hands to its owner; identify (1) is handled apart.
bool acceptedType(std::uint8_t msgtype) {
  switch (msgtype) {
    case hubmsg::kText:
    case hubmsg::kCan:
    case hubmsg::kSubscribe:
    case hubmsg::kStatusRecord:
    case hubmsg::kVersionRecord:
    case hubmsg::kSlotRecord:
    case hubmsg::kLogin:
    case hubmsg::kSettings:
    case hubmsg::kStatusCommand:
    case hubmsg::kCommonData:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool HubReceiveRing::append(std::string_view bytes) {
  // freeSpace keeps one byte free, so write_ never catches up with read_ and a full ring never
  // reads as held() == 0.
  if (bytes.size() > freeSpace()) return false;
  // E.g. write_ 0x1FFF0 and 0x20 bytes: 0x10 bytes fill the end, the other 0x10 go to the front,
  // and write_ becomes 0x10.
  std::size_t first = std::min(bytes.size(), kSize - write_);
  std::memcpy(ring_->data() + write_, bytes.data(), first);
  std::memcpy(ring_->data(), bytes.data() + first, bytes.size() - first);
  write_ = (write_ + bytes.size()) & kMask;
  return true;
}

std::uint8_t HubReceiveRing::xorHeld(std::uint8_t acc, std::size_t offset,
                                     std::size_t count) const {
  std::size_t start = (read_ + offset) & kMask;
  std::size_t first = std::min(count, kSize - start);
  auto piece = [this](std::size_t from, std::size_t n) {
    return std::string_view(reinterpret_cast<const char*>(ring_->data()) + from, n);
  };
  acc = xor_bytes(acc, piece(start, first));
  // The second piece is empty when the span does not wrap.
  return xor_bytes(acc, piece(0, count - first));
}

HubHead HubReceiveRing::examineHead() const {
  std::size_t count = held();
  // An empty ring has no first byte to look at: wait for bytes.
  if (count == 0) return HubHead::kWait;
  // The start byte is checked before any length, so one wrong byte at the head is an error at
  // once, without waiting for more bytes.
  if (at(kHubOffsetStart) != kHubStartByte) return HubHead::kError;
  if (count < kHubHeaderSize) return HubHead::kWait;
  std::uint8_t msgtype = at(kHubOffsetMsgType);
  if (msgtype > kHubMaxMsgType) return HubHead::kError;
  if (u16At(kHubOffsetConId) > kHubMaxConId) return HubHead::kError;
  std::size_t datalen = u16At(kHubOffsetDataLen);
  if (count < datalen + kHubHeaderSize) return HubHead::kWait;
  // The checksum covers the header from the conid field on plus all datalen payload bytes, and it
  // is compared with the stored checksum byte.
  std::uint8_t sum = xorHeld(0, kHubOffsetConId, kHubHeaderSize - kHubOffsetConId + datalen);
  if (sum != at(kHubOffsetChecksum)) return HubHead::kError;
  // Identify and end notice are valid only without payload; any payload makes them framing errors.
  if (msgtype == hubmsg::kIdentify) return datalen == 0 ? HubHead::kIdentify : HubHead::kError;
  if (msgtype == hubmsg::kEndNotice) return datalen == 0 ? HubHead::kData : HubHead::kError;
  return acceptedType(msgtype) ? HubHead::kData : HubHead::kError;
}

HubTake HubReceiveRing::takeHead(vyr4csdatamsg& msg) {
  std::size_t count = held();
  if (count == 0) return HubTake::kNothing;
  if (at(kHubOffsetStart) != kHubStartByte) return HubTake::kError;
  if (count < kHubHeaderSize) return HubTake::kNothing;
  msg.start = at(kHubOffsetStart);
  msg.checksum = at(kHubOffsetChecksum);
  msg.conid = u16At(kHubOffsetConId);
  msg.msgtype = at(kHubOffsetMsgType);
  msg.cltyp = at(kHubOffsetClTyp);
  msg.datalen = u16At(kHubOffsetDataLen);
  if (msg.msgtype > kHubMaxMsgType || msg.conid > kHubMaxConId) return HubTake::kError;
  if (count < std::size_t{msg.datalen} + kHubHeaderSize) return HubTake::kNothing;
  msg.data.resize(msg.datalen);
  std::size_t start = (read_ + kHubHeaderSize) & kMask;
  std::size_t first = std::min<std::size_t>(msg.datalen, kSize - start);
  std::memcpy(msg.data.data(), ring_->data() + start, first);
  std::memcpy(msg.data.data() + first, ring_->data(), msg.datalen - first);
  // read_ moves before the checksum and type checks, so a frame that fails them is already
  // consumed.
  read_ = (read_ + kHubHeaderSize + msg.datalen) & kMask;
  if (csmsgchecksum(msg) != msg.checksum) return HubTake::kError;
  if (msg.msgtype == hubmsg::kIdentify || msg.msgtype == hubmsg::kEndNotice)
    return msg.datalen == 0 ? HubTake::kTaken : HubTake::kError;
  return acceptedType(msg.msgtype) ? HubTake::kTaken : HubTake::kError;
}

bool HubReceiveRing::frameWaits() const {
  std::size_t count = held();
  // Only the length field is read, not the start byte or checksum, so a frame reported here can
  // still be a kError for takeHead.
  return count >= kHubHeaderSize && count >= u16At(kHubOffsetDataLen) + kHubHeaderSize;
}

}  // namespace vyr4
