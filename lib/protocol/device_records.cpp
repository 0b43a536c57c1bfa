/*
 * Encodes and decodes the fixed-size device records as hub payloads. record_payload cuts a record
 * to its used length, and the typed frame functions wrap that in a hub frame of type 7, 8 or 9.
 * decode_record checks type, format and length before copying into the record.
 */
#include "lib/protocol/device_records.h"

#include <algorithm>

namespace vyr4 {
namespace {

// Reads the used length little-endian from bytes 2 and 3, so callers must make sure at least 4
// bytes exist.
std::uint16_t used_length_of(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint16_t>(bytes[kRecordOffsetUsedLength] |
                                    (bytes[kRecordOffsetUsedLength + 1] << 8));
}

template <typename Record>
std::string record_frame(const HubSender& sender, std::uint8_t msgtype, const Record& record) {
  // A record's payload is at most its size, far below the frame limit: never refused.
  return hub_frame(sender, msgtype, record_payload(record.bytes));
}

}  // namespace

std::string record_payload(std::span<const std::uint8_t> record) {
  if (record.size() < kRecordHeaderSize) return {};
  // Clamped to the record size: a used length of 500 in a 256-byte record sends all 256 bytes, and
  // a used length of 0 sends nothing.
  const std::size_t used = std::min<std::size_t>(used_length_of(record), record.size());
  return std::string(reinterpret_cast<const char*>(record.data()), used);
}

bool decode_record(const vyr4csdatamsg& msg, std::uint8_t msgtype, std::span<std::uint8_t> record) {
  const std::string& payload = msg.data;
  // Needs the header plus one content byte, so a 4-byte payload is refused even when its used
  // length is 4.
  if (msg.msgtype != msgtype || payload.size() < kRecordHeaderSize + 1) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(payload.data());
  if (bytes[kRecordOffsetFormat] != kRecordFormat) return false;
  const std::size_t used = used_length_of({bytes, payload.size()});
  // For example, a 300-byte payload with used length 280 fails this check for a 256-byte record,
  // and nothing is copied.
  if (used < kRecordHeaderSize || used > payload.size() || used > record.size()) return false;
  // Bytes past the used length keep their earlier content, so a shorter record leaves stale bytes
  // from a previous decode.
  std::copy_n(bytes, used, record.begin());
  return true;
}

std::string status_record_frame(const HubSender& sender, const vyr4xstatus_stuct& record) {
  return record_frame(sender, hubmsg::kStatusRecord, record);
}
std::string version_record_frame(const HubSender& sender, const vyr4xversion_stuct& record) {
  return record_frame(sender, hubmsg::kVersionRecord, record);
}
std::string slot_record_frame(const HubSender& sender, const vyr4xslotinfo_stuct& record) {
  return record_frame(sender, hubmsg::kSlotRecord, record);
}

bool decode_status_record(const vyr4csdatamsg& msg, vyr4xstatus_stuct& record) {
  return decode_record(msg, hubmsg::kStatusRecord, record.bytes);
}
bool decode_version_record(const vyr4csdatamsg& msg, vyr4xversion_stuct& record) {
  return decode_record(msg, hubmsg::kVersionRecord, record.bytes);
}
bool decode_slot_record(const vyr4csdatamsg& msg, vyr4xslotinfo_stuct& record) {
  return decode_record(msg, hubmsg::kSlotRecord, record.bytes);
}

}  // namespace vyr4
