/*
 * Derives the demo site and its day of transports from constants and a seeded generator, so every
 * call returns identical data. Stations pairs every zone with every device. Transports gives each
 * of the kTransports slots a zone, two distinct devices, a start inside its slot and a short
 * travel time.
 */
#include "tools/defaultdata/site/demo_site.h"

#include "lib/time/datetime.h"

namespace vyr4::demo {
namespace {

constexpr double kSecond = 1.0 / 86400.0;
constexpr int kFirstHour = 6;
constexpr int kLastHour = 22;  // transports start before this hour

const char* const kStationNames[kStationsPerController] = {
    "Central Lab", "Pharmacy", "Emergency", "Ward A", "Ward B", "Surgery", "Blood Bank"};

// A small linear congruential generator: the same numbers on every machine and library.
class Script {
 public:
  std::uint32_t next(std::uint32_t below) {
    state_ = state_ * 1103515245u + 12345u;
    // Takes bits 16 to 30 of the new state and reduces them to 0 .. below-1; below must not be 0.
    return ((state_ >> 16) & 0x7FFF) % below;
  }

 private:
  std::uint32_t state_ = 20260302;
};

}  // namespace

double Day() {
  return *encodeDateTime({2026, 3, 2, 0, 0, 0, 0});
}

std::vector<Station> Stations() {
  std::vector<Station> stations;
  for (int zone = 1; zone <= kControllers; ++zone) {
    for (int device = 1; device <= kStationsPerController; ++device) {
      stations.push_back({static_cast<std::uint16_t>((zone << 8) | device),
                          std::string(kStationNames[device - 1]) + " " + std::to_string(zone)});
    }
  }
  return stations;
}

std::vector<Transport> Transports() {
  Script script;
  std::vector<Transport> transports;
  const int span = (kLastHour - kFirstHour) * 3600;
  const int step = span / kTransports;
  std::uint32_t running[kControllers + 1] = {};
  for (int i = 0; i < kTransports; ++i) {
    Transport t;
    t.zone = static_cast<std::uint8_t>(1 + script.next(kControllers));
    t.from = static_cast<std::uint8_t>(1 + script.next(kStationsPerController));
    // from plus a draw of 0..5, wrapped over seven devices, never lands on from: from 7 with draw
    // 0 gives to 1.
    t.to = static_cast<std::uint8_t>(1 + (t.from + script.next(kStationsPerController - 1)) %
                                             kStationsPerController);
    t.tan = (static_cast<std::uint32_t>(t.zone) << 24) | ++running[t.zone];
    // step is 57600 / 300 = 192 seconds and the draw stays below 191, so slot i starts at 21600 +
    // 192 i plus 0..190 seconds, and the starts rise strictly.
    const int at = kFirstHour * 3600 + i * step + static_cast<int>(script.next(step - 1));
    const int travel = 20 + static_cast<int>(script.next(100));
    t.start = Day() + at * kSecond;
    t.arrival = Day() + (at + travel) * kSecond;
    transports.push_back(t);
  }
  return transports;
}

}  // namespace vyr4::demo
