// The display filter of the transport history (`transportfilter`) and the two decisions made
// with it: which criteria a record meets (`chkfilter`) and whether it is shown (`anzeigen`).
// Plain data and pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>

#include "lib/history/transport_record.h"

namespace vyr4 {

// Switches of the filter, in their order.
namespace filterswitch {
inline constexpr int kNumbers = 0;
inline constexpr int kOriginZone = 1;
inline constexpr int kStationZone = 2;
inline constexpr int kTargetZone = 3;
inline constexpr int kOriginList = 4;
inline constexpr int kStationList = 5;
inline constexpr int kTargetList = 6;
inline constexpr int kDateFrom = 7;
inline constexpr int kDateTo = 8;
inline constexpr int kCarrier = 9;
inline constexpr int kValue = 10;
inline constexpr int kMark = 11;
inline constexpr int kTan = 12;
inline constexpr int kThreshold = 13;
inline constexpr int kCount = 14;
}  // namespace filterswitch

struct transportfilter {
  std::uint8_t threshold = 0;
  std::uint8_t dateSelector = 0;  // 0 startTime, 1 eventTime, 2 lastTime, else startTime
  std::uint8_t allCriteria = 0;
  std::uint32_t carrier = 0;
  std::uint32_t value = 0;
  std::uint32_t tan = 0;
  // Per zone: admitted as zone of origin, of station, of target.
  std::array<std::array<std::uint8_t, 3>, 256> zoneFlags{};
  // Per list entry: which of its three stations (origin, station, target) is in use.
  std::array<std::array<std::uint8_t, 3>, 32> stationFlags{};
  std::array<std::array<std::uint16_t, 3>, 32> stations{};
  double dateFrom = 0;
  double dateTo = 0;
  std::array<std::uint32_t, 32> numbers{};
  std::uint8_t filterOn = 0;
  // Per number: compared with the fields at +72, +56, +60, +64, +68.
  std::array<std::array<std::uint8_t, 5>, 32> numberFlags{};
  std::array<std::uint8_t, filterswitch::kCount> switches{};
};

// 1 and/or 2 for the classes of the criteria met, 0 when the record fails.
std::uint8_t chkfilter(const TransportFields& record, const transportfilter& filter);
// 1 when the record is shown with TAN `tan` selected (0xFFFFFFFF: none) and `nullTan` hidden.
std::uint8_t anzeigen(const TransportFields& record, const transportfilter& filter,
                      std::uint32_t tan, std::uint32_t nullTan);

}  // namespace vyr4
