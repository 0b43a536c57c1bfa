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
//
// A TAN may name several transports (the controller's numbers wrapped): a record is a
// transport's when it carries its TAN and its block's time. Beside its own record a transport
// may have copies of it: one closed by each held code-23 end (0x0008), one identified by a tag
// read held after its end (0x0020), one marked closing copy (0x0080) when a later transport
// took its carrier while it had neither arrived nor ended (as the recording orders the frames).
// A tag read held while the transport was under way closes its record as identified, unless the
// server started again since its block: a start forgets the tags seen, so the read may find none
// (then, or when it is derived again). A frame held once and lost since by the simulation's own
// cut may have left its copy or not. A closing copy whose later transport's block came before a
// cut of the files may be missing: derived again, that block meets the earlier transport's
// record as later frames left it in place (arrived). Records of another TAN type (kOlderType) are
// the site's history of years before and are not judged. Thread: the simulation's.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/history/transport_record.h"
#include "recorded_frames.h"

namespace vyr4::sim {

class Ledger {
 public:
  // A transport's frame: its block, its arrival or its end; or the block of a transport that
  // starts closed (a block '3').
  enum class Part { Block, Arrival, End, ClosedBlock, End23, TagRead };
  // The TAN type of the records of years before.
  static constexpr std::uint32_t kOlderType = 0x02;
  // Notes a frame sent at `time`, told by `key` (frameKey), by the server of start `start`. A
  // block starts a transport; the other parts are the newest transport's of the TAN.
  void sent(std::uint32_t tan, Part part, double time, const std::string& key, int start = 0);
  // The newest transport of `tan` shares its carrier with the newest of `earlier`.
  void sharesCarrier(std::uint32_t tan, std::uint32_t earlier);
  // The server started again (a start forgets the tags seen).
  void started(int start) { start_ = start; }
  // A power cut cut the files: the history may keep what later frames did to a record (an
  // arrival rewritten in place) while it loses what earlier frames appended after it.
  void filesCut() { cutAt_ = order_; }
  // The frames the recordings hold now, read back. Says each held frame that is gone, unless
  // `cut` (the simulation cut the files itself).
  std::vector<std::string> readBack(const std::map<std::string, FramePlace>& recorded, bool cut);
  // The transports whose start block the recordings hold, by TAN, with the block's time.
  std::map<std::uint32_t, double> heldBlocks() const;
  // What the history holds against what the recording holds.
  std::vector<std::string> check(const std::multimap<std::uint32_t, xtransport40>& history) const;
  std::size_t transports() const;
  // Where the transport's frames stand ("block Vyr3x...CAN3 record 3 held", ...).
  std::string frames(std::uint32_t tan) const;

 private:
  struct Frame {
    std::string key;
    std::uint64_t order = 0;  // the frames in the order they were sent
    int start = 0;            // the start of the server that took it
    FramePlace place;         // where it was read back last
    bool seen = false;        // it was read back once
    bool held = false;        // it is held now
  };
  struct Transport {
    double start = 0;
    bool finished = false;     // its arrival or end was sent (whether held or not)
    bool closedBlock = false;  // it began closed
    std::map<Part, Frame> frames;
    // The transport (of `carrierTan`, its index there) that took its carrier after it.
    std::optional<std::pair<std::uint32_t, std::size_t>> carrierTaker;
    bool holds(Part part) const;
    bool heldBefore(Part part, const Frame& other) const;
    // Read back once (held or lost since: what it did may stay in the history).
    bool seen(Part part) const;
    bool seenBefore(Part part, const Frame& other) const;
  };
  // What the records of one transport must be; what is wrong with them.
  void checkTransport(const std::string& name, const Transport& t,
                      const std::vector<const xtransport40*>& mine,
                      std::vector<std::string>& wrong) const;
  // How many closing copies the transport may have: at least, at most.
  std::pair<int, int> closingCopiesDue(const Transport& t) const;
  std::map<std::uint32_t, std::vector<Transport>> transports_;
  std::uint64_t order_ = 0;
  std::uint64_t cutAt_ = 0;  // the frames sent before the last cut of the files
  int start_ = 0;
};

}  // namespace vyr4::sim
