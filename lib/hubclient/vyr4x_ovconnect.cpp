/*
 * Hub client component: keeps the receive ring that datain fills and getdata empties frame by
 * frame, tracks the state given by connecteventin, and builds outgoing hub frames. Each Do* method
 * fires its handler only when one is set. A CAN frame travels as a kCan payload: CANout marks a
 * plain frame as kind-extra, adds two to its length and appends controller and line. csmsg2CAN
 * undoes that into the member canmsg. The *out builders return an empty string while refused() is
 * true.
 */
#include "lib/hubclient/vyr4x_ovconnect.h"

#include <algorithm>
#include <cstring>

namespace vyr4 {

namespace {
// The two extra bytes (controller number, line) travel behind the frame's own bytes.
constexpr std::size_t kExtraBytes = 2;
// A kind-0x80 payload holds at least a frame header's worth of bytes and the extra bytes.
constexpr std::size_t kMinMarkedPayload = canframe::kMinLength + kExtraBytes;
}  // namespace

TVyr4xOvConnect::TVyr4xOvConnect(const Clock& clock) : TVyr4xCAN(clock) {}

TVyr4xOvConnect::~TVyr4xOvConnect() = default;

void TVyr4xOvConnect::DoOnConnectionAvailable() {
  if (OnConnectionAvailable) OnConnectionAvailable(*this);
}

void TVyr4xOvConnect::DoOnDataAvailable() {
  if (OnDataAvailable) OnDataAvailable(*this);
}

void TVyr4xOvConnect::DoOnDisconnected() {
  if (OnDisconnected) OnDisconnected(*this);
}

void TVyr4xOvConnect::DoOnError() {
  if (OnError) OnError(*this);
}

void TVyr4xOvConnect::connecteventin(int state) {
  connected_ = state;
  // States 0 and 1 drop held bytes and the received-byte count; states 2 and 3 keep them.
  if (state == 0 || state == 1) {
    ring_.clear();
    datainBytes_ = 0;
  }
  if (state == 0) DoOnDisconnected();
  if (state == 3) DoOnConnectionAvailable();
}

void TVyr4xOvConnect::SetError(int number) {
  lastError_ = number;
  DoOnError();
}

void TVyr4xOvConnect::ringError() {
  ring_.clear();
  LastErrorText = kRingErrorText;
  lastError_ = kRingError;
}

int TVyr4xOvConnect::datain(const std::string& bytes) {
  datainBytes_ += bytes.size();
  // A chunk that does not fit is not appended, but the head is still examined and its event raised
  // before the overflow empties the ring.
  bool overflow = !ring_.append(bytes);
  HubHead head = ring_.examineHead();
  int result = 0;
  switch (head) {
    case HubHead::kIdentify:
      result = 1;
      DoOnDataAvailable();
      break;
    case HubHead::kData:
      DoOnDataAvailable();
      break;
    case HubHead::kError:
    case HubHead::kWait:
      break;
  }
  // A framing error or an overflow empties the whole ring and records kRingError; unlike SetError
  // it raises no OnError event.
  if (head == HubHead::kError || overflow) ringError();
  return result;
}

int TVyr4xOvConnect::getdata(vyr4csdatamsg& msg) {
  switch (ring_.takeHead(msg)) {
    case HubTake::kNothing:
      return -1;
    case HubTake::kError:
      ringError();
      return -1;
    case HubTake::kTaken:
      break;
  }
  if (msg.msgtype == hubmsg::kCan) csmsg2CAN(msg);
  // 1 when another whole frame is held, so the caller can keep calling getdata; 0 when none is.
  return ring_.frameWaits() ? 1 : 0;
}

std::string TVyr4xOvConnect::AnswerIdent() const {
  return identify_answer(sender());
}

std::string TVyr4xOvConnect::typeout(std::uint8_t msgtype, const std::string& payload) const {
  return refused() ? std::string() : hub_frame(sender(), msgtype, payload);
}

std::string TVyr4xOvConnect::CANout(const canmsg40_stuct& frame) const {
  std::size_t length = frame.length();
  // The two extra bytes must still fit in the hub payload, or nothing is built.
  if (length > kHubMaxPayload - kExtraBytes) return std::string();
  std::string payload(reinterpret_cast<const char*>(frame.b.data()), length);
  if (frame.kind() == canframe::kKindPlain) {
    // Marked for the trip on a copy: the caller's frame stays as it is.
    std::uint16_t marked = static_cast<std::uint16_t>(length + kExtraBytes);
    // Only bytes the copied frame actually has are overwritten; the length goes low byte first.
    if (length > canframe::kOffsetLength + 1) {
      payload[canframe::kOffsetLength] = static_cast<char>(marked & 0xFF);
      payload[canframe::kOffsetLength + 1] = static_cast<char>(marked >> 8);
    }
    if (length > canframe::kOffsetKind)
      payload[canframe::kOffsetKind] = static_cast<char>(canframe::kKindExtra);
  }
  payload += static_cast<char>(frame.controller());
  payload += static_cast<char>(frame.line());
  return typeout(hubmsg::kCan, payload);
}

// Only the bytes the previous frame left behind are cleared (not the whole 64 KiB): the
// buffer holds zeros past `canmsgUsed_` and in the extra bytes unless a frame set them.
bool TVyr4xOvConnect::csmsg2CAN(const vyr4csdatamsg& msg) {
  // Payload bytes from kOffsetController on are never copied into canmsg.
  std::size_t size =
      std::min<std::size_t>({msg.datalen, msg.data.size(), canframe::kOffsetController});
  std::memcpy(canmsg.b.data(), msg.data.data(), size);
  if (size < canmsgUsed_) std::memset(canmsg.b.data() + size, 0, canmsgUsed_ - size);
  canmsgUsed_ = size;
  canmsg.setController(0);
  canmsg.setLine(0);
  if (size <= canframe::kOffsetKind || canmsg.kind() != canframe::kKindExtra) return true;
  // A marked frame carries its own length, the extra bytes included.
  if (size < kMinMarkedPayload || canmsg.length() != size) {
    // A malformed marked frame leaves canmsg all zero, and false tells the caller.
    std::memset(canmsg.b.data(), 0, canmsgUsed_);
    canmsgUsed_ = 0;
    return false;
  }
  canmsg.setController(static_cast<std::uint8_t>(msg.data[size - 2]));
  canmsg.setLine(static_cast<std::uint8_t>(msg.data[size - 1]));
  canmsg.setLength(static_cast<std::uint16_t>(size - kExtraBytes));
  canmsg.setKind(canframe::kKindPlain);
  return true;
}

std::string TVyr4xOvConnect::statusout(const vyr4xstatus_stuct& record) const {
  return refused() ? std::string() : status_record_frame(sender(), record);
}

std::string TVyr4xOvConnect::versionout(const vyr4xversion_stuct& record) const {
  return refused() ? std::string() : version_record_frame(sender(), record);
}

std::string TVyr4xOvConnect::slotout(const vyr4xslotinfo_stuct& record) const {
  return refused() ? std::string() : slot_record_frame(sender(), record);
}

bool TVyr4xOvConnect::csmsg2stat(const vyr4csdatamsg& msg, vyr4xstatus_stuct& record) const {
  return decode_status_record(msg, record);
}

bool TVyr4xOvConnect::csmsg2version(const vyr4csdatamsg& msg, vyr4xversion_stuct& record) const {
  return decode_version_record(msg, record);
}

bool TVyr4xOvConnect::csmsg2slot(const vyr4csdatamsg& msg, vyr4xslotinfo_stuct& record) const {
  return decode_slot_record(msg, record);
}

}  // namespace vyr4
