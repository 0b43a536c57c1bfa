// The transport records that events applied before the scan stood have made, by TAN and event
// time: an event derived again from the same recorded frame (a power cut or a set-aside file
// lost it from the event files, the CAN scanner derives it anew, into whichever file and at
// whichever index) carries the same time and TAN, so whether it was applied does not depend on
// where it lands or when it comes. Gathered at a scan start from the history's last records,
// and joined by the records the scan appends for events that were on file at its start (the
// CAN scanner may derive those again behind them); the event scanner appends no record that is
// already here.
// Thread: the event scanner's thread.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "lib/history/transport_record.h"

namespace vyr4 {

class AppliedRecords {
 public:
  void clear() {
    keys_.clear();
    inserted_.clear();
  }
  // Takes the record's start and event time (the event that made it, or the last one that
  // stamped it), and the lastTime of a copy closed by a code-23 end (the end that made it).
  void add(const TransportFields& record);
  // Called once every record is added, before the first `holds`.
  void seal();
  // A record appended after `seal`.
  void insert(const xtransport40& record);
  // Whether a record of `tan` was made by an event of exactly `time`.
  bool holds(std::uint32_t tan, double time) const;
  std::size_t size() const { return keys_.size() + inserted_.size(); }

 private:
  struct Key {
    std::uint32_t tan = 0;
    std::uint64_t time = 0;  // the bits of the TDateTime
    auto operator<=>(const Key&) const = default;
  };
  static Key keyOf(std::uint32_t tan, double time);

  std::vector<Key> keys_;
  std::set<Key> inserted_;
};

}  // namespace vyr4
