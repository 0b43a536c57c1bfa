/*
 * chkfilter runs the test of each enabled switch against a record's fields and accumulates the
 * results in an Outcome. A match ORs the criterion's class (1 or 2) into the mask, and a miss
 * clears allPassed. With allCriteria set, any miss yields 0; otherwise the mask of the classes met
 * is returned, which is 0 when nothing matched. anzeigen turns that mask, the selected TAN and the
 * hidden TAN into a show or hide decision.
 */
#include "lib/history/display_filter.h"

namespace vyr4 {
namespace {

// Collects the classes of matched criteria and whether every enabled one matched.
struct Outcome {
  std::uint8_t mask = 0;
  bool allPassed = true;
  void count(bool matched, std::uint8_t cls) {
    if (matched) {
      mask |= cls;
    } else {
      allPassed = false;
    }
  }
};

double chosenTime(const TransportFields& r, std::uint8_t selector) {
  if (selector == 1) return r.eventTime;
  if (selector == 2) return r.lastTime;
  return r.startTime;
}

// The station list for one role: the first entry in use whose station equals a field
// matches; every entry in use before it counts as a failure.
void stationList(const transportfilter& f, int role, std::uint16_t a, std::uint16_t b,
                 std::uint8_t cls, Outcome& out) {
  // Entries whose flag for this role is 0 are skipped. Every in-use entry checked before the match
  // counts as a miss: with entries 0 and 1 in use and the match at 1, there is one miss and then a
  // match.
  for (std::size_t i = 0; i < f.stations.size(); ++i) {
    if (f.stationFlags[i][static_cast<std::size_t>(role)] == 0) continue;
    const std::uint16_t s = f.stations[i][static_cast<std::size_t>(role)];
    if (s == a || s == b) {
      out.count(true, cls);
      return;
    }
    out.count(false, cls);
  }
}

void numberList(const transportfilter& f, const TransportFields& r, Outcome& out) {
  const std::array<std::uint32_t, 5> fields{r.blk45, r.blk48, r.blk51, r.blk54, r.blk86};
  // For each number, the first flagged field that matches ends its scan. Flagged fields before it
  // count as misses, and those after it are not looked at.
  for (std::size_t i = 0; i < f.numbers.size(); ++i) {
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (f.numberFlags[i][k] == 0) continue;
      if (fields[k] == f.numbers[i]) {
        out.count(true, 1);
        break;
      }
      out.count(false, 1);
    }
  }
}

bool on(const transportfilter& f, int which) {
  return f.switches[static_cast<std::size_t>(which)] != 0;
}

std::uint8_t zoneOf(std::uint16_t station) {
  return static_cast<std::uint8_t>(station >> 8);
}

}  // namespace

std::uint8_t chkfilter(const TransportFields& r, const transportfilter& f) {
  using namespace filterswitch;
  // With the filter off or no switch set, the result is 1 and the record passes as class 1.
  if (f.filterOn == 0) return 1;
  bool any = false;
  for (std::uint8_t s : f.switches) any = any || s != 0;
  if (!any) return 1;
  Outcome out;
  if (on(f, kThreshold)) {
    // The test passes when either nibble of blk59 exceeds the threshold; threshold 3 with blk59
    // 0x52 matches on the high nibble 5.
    out.count(f.threshold < (r.blk59 & 0x0F) || f.threshold < (r.blk59 >> 4), 1);
  }
  if (on(f, kTan)) out.count(r.tan == f.tan, 1);
  if (on(f, kMark)) out.count(r.mark > -1, 2);
  if (on(f, kValue)) out.count(f.value == r.blk41 || f.value == r.blk43, 1);
  if (on(f, kCarrier)) out.count(f.carrier == r.carrierId || f.carrier == r.carrierId2, 1);
  const double t = chosenTime(r, f.dateSelector);
  // The bounds are written as negations, so a NaN time passes both.
  if (on(f, kDateFrom)) out.count(!(t < f.dateFrom), 1);
  if (on(f, kDateTo)) out.count(!(t > f.dateTo), 1);
  if (on(f, kOriginList)) stationList(f, 0, r.origin, r.origin, 1, out);
  if (on(f, kStationList)) stationList(f, 1, r.station, r.station2, 2, out);
  if (on(f, kTargetList)) stationList(f, 2, r.target, r.target, 1, out);
  // The zone is the station's high byte; station 0x0412 is zone 4.
  if (on(f, kOriginZone)) out.count(f.zoneFlags[zoneOf(r.origin)][0] != 0, 1);
  if (on(f, kStationZone)) out.count(f.zoneFlags[zoneOf(r.station)][1] != 0, 2);
  if (on(f, kTargetZone)) out.count(f.zoneFlags[zoneOf(r.target)][2] != 0, 1);
  if (on(f, kNumbers)) numberList(f, r, out);
  if (f.allCriteria != 0 && !out.allPassed) return 0;
  return out.mask;
}

std::uint8_t anzeigen(const TransportFields& r, const transportfilter& f, std::uint32_t tan,
                      std::uint32_t nullTan) {
  const std::uint8_t result = chkfilter(r, f);
  // Any class-2 criterion met shows the record.
  if (result == 2 || result == 3) return 1;
  // Here result is 0 (failed), and the record is shown only when it carries the selected TAN.
  if (result != 1) return r.tan == tan ? 1 : 0;
  // With only class 1 met, the record is shown when no TAN is selected or when its TAN is the
  // selected one.
  if (tan == 0xFFFFFFFF || tan == r.tan) return 1;
  // A record with a non-zero nextRec is hidden. A last record is shown when it has arrived or is
  // not closed; a closed record that has not arrived is shown unless its TAN is nullTan.
  if (r.nextRec != 0) return 0;
  if ((r.flags & trflag::kArrived) != 0 || (r.flags & trflag::kClosed) == 0) return 1;
  return r.tan == nullTan ? 0 : 1;
}

}  // namespace vyr4
