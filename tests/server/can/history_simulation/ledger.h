// What the simulated controller sent and where the recording holds it, and the check of the
// transport history against it.
//
// Each frame is known by its recording file and its byte range there. A frame is held while its
// file reaches past its end; once a file was shorter (a power cut, a repair), the frames past its
// end are lost for good, the bytes written there later being others. The history is sound when
// every transport whose start block is held has exactly one record, built from that block (its
// TAN and start time), with its arrival when the arrival is held, closed when its end is, and
// open while neither was sent; and no record names a TAN the controller never sent.
// Thread: the simulation's.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lib/history/transport_record.h"

namespace vyr4::sim {

class Ledger {
 public:
  // A transport's frame: its block, its arrival or its end.
  enum class Part { Block, Arrival, End };
  // Notes a frame sent; `file` empty (or begin == end) when the recording did not take it.
  void sent(std::uint32_t tan, Part part, double time, const std::string& file, std::uint64_t begin,
            std::uint64_t end);
  // The recording files' sizes now: frames past a file's end (or in a file gone) are lost. Says
  // each held frame that was lost, unless `cut` (the simulation cut the files itself).
  std::vector<std::string> sizes(const std::map<std::string, std::uint64_t>& sizes, bool cut);
  // What the history holds against what the recording holds.
  std::vector<std::string> check(const std::multimap<std::uint32_t, xtransport40>& history) const;
  std::size_t transports() const { return transports_.size(); }
  // Where the transport's frames stand ("block Vyr3x...CAN3 120-240 held", ...).
  std::string frames(std::uint32_t tan) const;

 private:
  struct Frame {
    std::string file;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool held = false;
  };
  struct Transport {
    double start = 0;
    bool finished = false;  // its arrival or end was sent (whether held or not)
    std::map<Part, Frame> frames;
    bool holds(Part part) const;
  };
  std::map<std::uint32_t, Transport> transports_;
};

}  // namespace vyr4::sim
