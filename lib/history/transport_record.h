// The transport record `xtransport40`: 128 bytes in `JobHist40.kvd` (little-endian, byte-exact)
// followed in memory by its text, and its checksum.
//
// Fields without a name of their own carry the bytes of the transport block they were taken
// from (`blk48` holds block bytes 48 to 50 ...); see BlockToFDat.
// Plain data and pure functions; any thread.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vyr4 {

static_assert(std::endian::native == std::endian::little, "records are stored as in memory");

// Bits of `flags`.
namespace trflag {
inline constexpr std::uint16_t kClosed = 0x0001;
inline constexpr std::uint16_t kClosedNoArrival = 0x0002;
inline constexpr std::uint16_t kArrived = 0x0004;
inline constexpr std::uint16_t kEnded23 = 0x0008;
inline constexpr std::uint16_t kClosed27 = 0x0010;
inline constexpr std::uint16_t kIdentified = 0x0020;
inline constexpr std::uint16_t kStatusW = 0x0040;
inline constexpr std::uint16_t kMarked = 0x0080;
inline constexpr std::uint16_t kActive = 0x8000;
}  // namespace trflag

// The 128 bytes as they lie in the file.
struct TransportFields {
  std::uint8_t state = 0;
  std::uint8_t checksum = 0;
  std::uint16_t flags = 0;
  std::uint32_t tan = 0;
  std::uint32_t recNo = 0;
  std::uint32_t eventPos = 0;
  std::uint32_t prevRec = 0;
  std::uint32_t nextRec = 0;
  std::int64_t textPos = -1;
  double startTime = 0;
  double eventTime = 0;
  double lastTime = 0;
  std::uint32_t blk48 = 0;  // block bytes 48-50
  std::uint32_t blk51 = 0;  // 51-53
  std::uint32_t blk54 = 0;  // 54-56
  std::uint32_t blk86 = 0;  // 86-88, blocks of kind 8 and up
  std::uint32_t blk45 = 0;  // 45-47
  std::uint16_t station = 0;
  std::uint16_t origin = 0;
  std::uint16_t station2 = 0;
  std::uint16_t target = 0;
  std::int16_t mark = 0;
  std::uint16_t blk74 = 0;  // 74-75, most significant first
  std::uint32_t carrierId = 0;
  std::uint32_t carrierId2 = 0;
  std::uint32_t blk41 = 0;    // 41-42
  std::uint32_t blk43 = 0;    // 43-44
  std::uint16_t value28 = 0;  // value 2 of an event of code 28
  std::uint16_t reserved106 = 0;
  std::uint8_t mode = 0;
  std::uint8_t blk59 = 0;
  std::uint8_t blk60 = 0;
  std::uint8_t blk36 = 0;
  std::uint8_t blk57 = 0;
  std::uint8_t blk58 = 0;
  std::uint8_t blk73 = 0;
  std::uint8_t blockKind = 0;
  std::uint16_t textLen = 0;
  std::array<std::uint8_t, 4> reserved118{};
  std::uint8_t blk91 = 0;
  std::uint8_t tagCount = 0;
  std::uint8_t tagTarget = 0;
  std::array<std::uint8_t, 3> reserved125{};
};

static_assert(sizeof(TransportFields) == 128);
static_assert(offsetof(TransportFields, flags) == 2);
static_assert(offsetof(TransportFields, tan) == 4);
static_assert(offsetof(TransportFields, recNo) == 8);
static_assert(offsetof(TransportFields, eventPos) == 12);
static_assert(offsetof(TransportFields, prevRec) == 16);
static_assert(offsetof(TransportFields, nextRec) == 20);
static_assert(offsetof(TransportFields, textPos) == 24);
static_assert(offsetof(TransportFields, startTime) == 32);
static_assert(offsetof(TransportFields, eventTime) == 40);
static_assert(offsetof(TransportFields, lastTime) == 48);
static_assert(offsetof(TransportFields, blk48) == 56);
static_assert(offsetof(TransportFields, blk86) == 68);
static_assert(offsetof(TransportFields, blk45) == 72);
static_assert(offsetof(TransportFields, station) == 76);
static_assert(offsetof(TransportFields, origin) == 78);
static_assert(offsetof(TransportFields, station2) == 80);
static_assert(offsetof(TransportFields, target) == 82);
static_assert(offsetof(TransportFields, mark) == 84);
static_assert(offsetof(TransportFields, blk74) == 86);
static_assert(offsetof(TransportFields, carrierId) == 88);
static_assert(offsetof(TransportFields, carrierId2) == 92);
static_assert(offsetof(TransportFields, blk41) == 96);
static_assert(offsetof(TransportFields, blk43) == 100);
static_assert(offsetof(TransportFields, value28) == 104);
static_assert(offsetof(TransportFields, mode) == 108);
static_assert(offsetof(TransportFields, blk59) == 109);
static_assert(offsetof(TransportFields, blk73) == 114);
static_assert(offsetof(TransportFields, blockKind) == 115);
static_assert(offsetof(TransportFields, textLen) == 116);
static_assert(offsetof(TransportFields, blk91) == 122);
static_assert(offsetof(TransportFields, tagCount) == 123);
static_assert(offsetof(TransportFields, tagTarget) == 124);

// A transport record in memory: the file's 128 bytes and the record's text.
struct xtransport40 : TransportFields {
  std::string text;
};

inline constexpr std::size_t kTransportSize = 128;
using TransportBytes = std::array<std::uint8_t, kTransportSize>;

// XOR of byte 0 and bytes 2 to 127.
std::uint8_t calctrchecksum(const TransportFields& record);
std::uint8_t calctrchecksum(const TransportBytes& bytes);

TransportBytes toBytes(const TransportFields& record);
// 128 zero bytes: what a file system may leave behind after a crash. Its checksum matches, but
// it is never a transport record.
bool allZero(const TransportBytes& bytes);
void fromBytes(const TransportBytes& bytes, TransportFields& record);

// The record that stands in for an unreadable one at `position` in a repaired history: zeros,
// `recNo` and `prevRec` = position, no text, unknown carrier, marked and closed without
// arrival, with its checksum.
TransportBytes placeholderRecord(std::uint32_t position);
// Whether the bytes read at position `n` of the history are a transport's record standing
// there: checksum and `state` sound, not all zero, `recNo` n, and no repair's placeholder.
bool transportAt(const TransportBytes& bytes, std::uint64_t n);

}  // namespace vyr4
