// The demo installation: a small site of three controllers with seven stations each, and a
// scripted day of transports between stations of the same controller. Deterministic: every
// call gives the same site and the same transports, so the demo set and the tests that check
// it agree.
// Plain data and pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyr4::demo {

inline constexpr int kControllers = 3;
inline constexpr int kStationsPerController = 7;
inline constexpr int kTransports = 300;

struct Station {
  std::uint16_t address = 0;  // zone (= controller number) << 8 | device
  std::string name;
};

struct Transport {
  std::uint32_t tan = 0;  // zone << 24 | running number
  std::uint8_t zone = 0;
  std::uint8_t from = 0;  // devices of the zone
  std::uint8_t to = 0;
  double start = 0;    // the transport block's time (date-time)
  double arrival = 0;  // arrival and end at the destination
};

// 2 March 2026, 00:00 local time.
double Day();
std::vector<Station> Stations();
// Ordered by start time.
std::vector<Transport> Transports();

}  // namespace vyr4::demo
