/*
 * Converts a record to and from its 128 file bytes by bit_cast, computes their checksum, and
 * decides whether bytes read at a position are a transport's own record.
 */
#include "lib/history/transport_record.h"

#include <algorithm>
#include <bit>

#include "lib/can/can_frame.h"

namespace vyr4 {

std::uint8_t calctrchecksum(const TransportBytes& bytes) {
  // Byte 1 holds the checksum and is left out, so the result can be compared with bytes[1]; 128
  // zero bytes also match, hence allZero.
  return static_cast<std::uint8_t>(bytes[0] ^ xorBytes(bytes.data() + 2, kTransportSize - 2));
}

std::uint8_t calctrchecksum(const TransportFields& record) {
  return calctrchecksum(toBytes(record));
}

TransportBytes toBytes(const TransportFields& record) {
  return std::bit_cast<TransportBytes>(record);
}

bool allZero(const TransportBytes& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

void fromBytes(const TransportBytes& bytes, TransportFields& record) {
  record = std::bit_cast<TransportFields>(bytes);
}

TransportBytes placeholderRecord(std::uint32_t position) {
  TransportFields record;
  record.recNo = position;
  record.prevRec = position;
  record.textPos = -1;
  record.carrierId = 0xFFFFFFFF;
  record.flags = trflag::kMarked | trflag::kClosedNoArrival | trflag::kClosed;
  record.checksum = calctrchecksum(record);
  return toBytes(record);
}

bool transportAt(const TransportBytes& bytes, std::uint64_t n) {
  TransportFields record;
  fromBytes(bytes, record);
  return calctrchecksum(bytes) == bytes[1] && bytes[0] == 0 && !allZero(bytes) &&
         record.recNo == n && bytes != placeholderRecord(record.recNo);
}

}  // namespace vyr4
