// What the simulated controller sent and where the recording holds it, and the check of the
// transport history against it.
//
// Each frame is known by its bytes (recorded_frames.h): it is held while a recording, read back,
// holds it whole, wherever that is. A frame once held and then gone was lost (by the simulation's
// own cut, or by the server: then it is wrong). A frame never read back was not recorded
// (a full disk, or a cut before it was read back). The history is sound when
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
#include "recorded_frames.h"

namespace vyr4::sim {

class Ledger {
 public:
  // A transport's frame: its block, its arrival or its end; or the block of a transport that
  // starts closed (a block '3').
  enum class Part { Block, Arrival, End, ClosedBlock };
  // Notes a frame sent at `time`, told by `key` (frameKey).
  void sent(std::uint32_t tan, Part part, double time, const std::string& key);
  // The frames the recordings hold now, read back. Says each held frame that is gone, unless
  // `cut` (the simulation cut the files itself).
  std::vector<std::string> readBack(const std::map<std::string, FramePlace>& recorded, bool cut);
  // The transports whose start block the recordings hold, by TAN, with the block's time.
  std::map<std::uint32_t, double> heldBlocks() const;
  // What the history holds against what the recording holds.
  std::vector<std::string> check(const std::multimap<std::uint32_t, xtransport40>& history) const;
  std::size_t transports() const { return transports_.size(); }
  // Where the transport's frames stand ("block Vyr3x...CAN3 record 3 held", ...).
  std::string frames(std::uint32_t tan) const;

 private:
  struct Frame {
    std::string key;
    FramePlace place;   // where it was read back last
    bool seen = false;  // it was read back once
    bool held = false;  // it is held now
  };
  struct Transport {
    double start = 0;
    bool finished = false;     // its arrival or end was sent (whether held or not)
    bool closedBlock = false;  // it began closed
    std::map<Part, Frame> frames;
    bool holds(Part part) const;
  };
  std::map<std::uint32_t, Transport> transports_;
};

}  // namespace vyr4::sim
