/*
 * Keeps, per TAN, the transports built from the frames the simulated controller sent, then checks
 * them against the frames read back from the recordings and against the history's records. sent()
 * adds frames, each stamped with a rising send-order number, and readBack() marks each frame seen
 * and held, or lost, from the keys the recordings hold. check() groups the history records by TAN
 * and start time and passes each held transport's records to checkTransport. checkTransport uses
 * the send order, the last cut (cutAt_) and the current server start (start_) to bound how many
 * copies a transport may have.
 */
#include "ledger.h"

#include <algorithm>
#include <cstdio>

namespace vyr4::sim {
namespace {

// Eight upper-case hex digits, zero-padded: 0x1A2B gives "00001A2B". Sixteen bytes hold any 32-bit
// value and the terminator.
std::string hex(std::uint32_t tan) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", tan);
  return text;
}

// True when any one of the given bits is set, not only when all are.
bool has(const xtransport40& r, std::uint16_t bits) {
  return (r.flags & bits) != 0;
}

}  // namespace

// A part never sent is absent from the map and counts as not held.
bool Ledger::Transport::holds(Part part) const {
  const auto found = frames.find(part);
  return found != frames.end() && found->second.held;
}

// Compares send order, not time: true only when the part is held now and was sent before `other`.
bool Ledger::Transport::heldBefore(Part part, const Frame& other) const {
  const auto found = frames.find(part);
  return found != frames.end() && found->second.held && found->second.order < other.order;
}

bool Ledger::Transport::seen(Part part) const {
  const auto found = frames.find(part);
  return found != frames.end() && found->second.seen;
}

bool Ledger::Transport::seenBefore(Part part, const Frame& other) const {
  const auto found = frames.find(part);
  return found != frames.end() && found->second.seen && found->second.order < other.order;
}

// A TAN can name several transports, so every Block or ClosedBlock opens a new one. Other parts go
// to the newest transport, or open one (with start 0) when the TAN has none. Sending a part again
// replaces its frame, clearing seen and held.
void Ledger::sent(std::uint32_t tan, Part part, double time, const std::string& key, int start) {
  std::vector<Transport>& all = transports_[tan];
  if (part == Part::Block || part == Part::ClosedBlock || all.empty()) all.emplace_back();
  Transport& t = all.back();
  if (part == Part::ClosedBlock) {
    t.closedBlock = t.finished = true;
    // It is stored as a Block so that lookups by Block find it; closedBlock keeps the difference.
    part = Part::Block;
  }
  if (part == Part::Block) t.start = time;
  // Every part except a Block or a tag read marks the transport finished, whether or not its frame
  // is later held.
  if (part != Part::Block && part != Part::TagRead) t.finished = true;
  // The pre-increment numbers frames 1, 2, 3, ..., so no frame has order 0 and every order is
  // distinct.
  t.frames[part] = Frame{key, ++order_, start, {}, false, false};
}

// Does nothing unless both TANs were sent. It stores the index of the newest transport of `tan`:
// with three transports under `tan`, the index is 2.
void Ledger::sharesCarrier(std::uint32_t tan, std::uint32_t earlier) {
  const auto found = transports_.find(earlier);
  if (found == transports_.end() || transports_.count(tan) == 0) return;
  found->second.back().carrierTaker = {tan, transports_[tan].size() - 1};
}

// Counts transports across all TANs, not TANs.
std::size_t Ledger::transports() const {
  std::size_t n = 0;
  for (const auto& [tan, all] : transports_) n += all.size();
  return n;
}

// A key found in `recorded` makes its frame seen and held at the new place. A held frame whose key
// is gone stops being held but keeps its last place for the message. Frames neither found nor held
// are left as they are.
std::vector<std::string> Ledger::readBack(const std::map<std::string, FramePlace>& recorded,
                                          bool cut) {
  std::vector<std::string> lost;
  for (auto& [tan, all] : transports_) {
    for (Transport& t : all) {
      for (auto& [part, f] : t.frames) {
        const auto found = recorded.find(f.key);
        if (found != recorded.end()) {
          // A frame lost does not come back, its bytes written once; but the simulation's own
          // cut may bring back a file as it was (a lost rename).
          if (f.seen && !f.held && !cut) {
            lost.push_back("a frame of transport " + hex(tan) + " lost from " + f.place.file +
                           " is read back again in " + found->second.file);
          }
          f.place = found->second;
          f.seen = f.held = true;
          continue;
        }
        // A frame never held, or already lost, has nothing left to lose.
        if (!f.held) continue;
        f.held = false;
        if (!cut) {
          lost.push_back("a frame of transport " + hex(tan) + " left the recording " +
                         f.place.file + " (its record " + std::to_string(f.place.record) + ")");
        }
      }
    }
  }
  return lost;
}

std::map<std::uint32_t, double> Ledger::heldBlocks() const {
  std::map<std::uint32_t, double> held;
  for (const auto& [tan, all] : transports_) {
    for (const Transport& t : all) {
      // When several transports of one TAN hold their block, the later one in the list overwrites,
      // so the newest block's start is kept.
      if (t.holds(Part::Block)) held[tan] = t.start;
    }
  }
  return held;
}

std::string Ledger::frames(std::uint32_t tan) const {
  // Indexed by the Part value, so the order must follow the enum. ClosedBlock is never a key,
  // because sent stores it as Block, but its slot keeps the indices aligned.
  static constexpr const char* kParts[] = {"block", "arrival", "end",
                                           "block", "end 23",  "tag read"};
  const auto found = transports_.find(tan);
  if (found == transports_.end()) return "never sent";
  std::string out;
  for (const Transport& t : found->second) {
    // Transports of one TAN are joined by " | " and their parts by "; ", as in "block f record 3
    // held; end f record 4 lost".
    if (!out.empty()) out += " | ";
    bool first = true;
    for (const auto& [part, f] : t.frames) {
      out += std::string(first ? "" : "; ") + kParts[static_cast<int>(part)] + " " +
             (!f.seen ? "never read back"
                      : f.place.file + " record " + std::to_string(f.place.record) +
                            (f.held ? " held" : " lost"));
      first = false;
    }
  }
  return out;
}

// The carrier check appends a closing copy of a transport when a later one of its carrier is
// appended while its record has neither arrived nor ended by code 23.
std::pair<int, int> Ledger::closingCopiesDue(const Transport& t) const {
  // No taker, or a block never read back, means no closing copy can be due.
  if (!t.carrierTaker || !t.seen(Part::Block)) return {0, 0};
  const auto taker = transports_.find(t.carrierTaker->first);
  // The stored index may point past the taker's transports, which is checked before indexing.
  if (taker == transports_.end() || taker->second.size() <= t.carrierTaker->second) return {0, 0};
  const Transport& later = taker->second[t.carrierTaker->second];
  if (!later.seen(Part::Block)) return {0, 0};
  const Frame& block = later.frames.at(Part::Block);
  // The copy is sure only when the later block is held, neither arrival nor code-23 end was read
  // back before it, and it was sent after the last cut. It is allowed unless one of those two was
  // held before the block. For example, an arrival seen before the block but lost since gives 0 or
  // 1.
  const bool surely = later.holds(Part::Block) && !t.seenBefore(Part::Arrival, block) &&
                      !t.seenBefore(Part::End23, block) && cutAt_ < block.order;
  const bool maybe = !t.heldBefore(Part::Arrival, block) && !t.heldBefore(Part::End23, block);
  return {surely ? 1 : 0, maybe ? 1 : 0};
}

void Ledger::checkTransport(const std::string& name, const Transport& t,
                            const std::vector<const xtransport40*>& mine,
                            std::vector<std::string>& wrong) const {
  // Its own record is the first unmarked one; the later unmarked ones are its copies.
  const xtransport40* own = nullptr;
  int copies23 = 0;
  int tagCopies = 0;
  int otherCopies = 0;
  int closingCopies = 0;
  // `mine` comes sorted by record number, so the own record is the lowest unmarked one. A marked
  // record counts as a closing copy whatever its other flags, and the code-23 flag is tested
  // before the identified flag.
  for (const xtransport40* r : mine) {
    if (has(*r, trflag::kMarked)) {
      ++closingCopies;
    } else if (own == nullptr) {
      own = r;
    } else if (has(*r, trflag::kEnded23)) {
      ++copies23;
    } else if (has(*r, trflag::kIdentified)) {
      ++tagCopies;
    } else {
      ++otherCopies;
    }
  }
  // No own record, or an unmarked copy of no known kind, is reported as a record count and ends
  // the check.
  if (own == nullptr || otherCopies != 0) {
    wrong.push_back(name + " has " + std::to_string(own == nullptr ? 0 : 1 + otherCopies) +
                    " records");
    return;
  }
  const xtransport40& r = *own;
  const std::string where =
      " (record " + std::to_string(r.recNo) + ", flags " + std::to_string(r.flags) + ")";
  const int due23 = t.holds(Part::End23) ? 1 : 0;
  // At least one code-23 copy when the end is held, at most one when it was ever seen. A code-23
  // end that was seen but is lost since allows 0 or 1.
  if (copies23 < due23 || copies23 > (t.seen(Part::End23) ? 1 : 0)) {
    wrong.push_back(name + " has " + std::to_string(copies23) + " copies ended by code 23, not " +
                    std::to_string(due23) + where);
  }
  // The record at the history's start closes nothing of its carrier (record 0 is no record).
  auto [leastClosing, mostClosing] = closingCopiesDue(t);
  // Record number 0 sets both bounds to zero.
  if (r.recNo == 0) leastClosing = mostClosing = 0;
  if (closingCopies < leastClosing || closingCopies > mostClosing) {
    wrong.push_back(name + " has " + std::to_string(closingCopies) + " closing copies, not " +
                    std::to_string(leastClosing) + where);
  }
  const bool closed = has(r, trflag::kClosed);
  // A tag read finds the transport under way (it closes it as identified) or ended (a copy).
  bool tagged = false;
  if (t.seen(Part::TagRead)) {
    const Frame& read = t.frames.at(Part::TagRead);
    // The read may have found no tags when the server started again since the block, when the read
    // is no longer held, or when an end or arrival was seen but is lost since. Then only the upper
    // bound on copies applies.
    const bool forgot = start_ != t.frames.at(Part::Block).start || !t.holds(Part::TagRead) ||
                        t.seen(Part::End) != t.holds(Part::End) ||
                        t.seen(Part::Arrival) != t.holds(Part::Arrival);
    const bool ended = t.heldBefore(Part::End, read);
    const bool identified = closed && has(r, trflag::kIdentified);
    const int dueCopies = ended ? 1 : 0;
    const int mostCopies = t.seenBefore(Part::End, read) ? 1 : 0;
    if (forgot ? tagCopies > mostCopies : tagCopies != dueCopies) {
      wrong.push_back(name + " has " + std::to_string(tagCopies) +
                      " copies identified by its tag read, not " + std::to_string(dueCopies) +
                      where);
    }
    if (!forgot && !ended && !identified) {
      wrong.push_back(name + " is not closed as identified by its tag read" + where);
    }
    // A tag read that closed the record as identified settles how it closed, so the checks of
    // arrival and end below are skipped.
    tagged = !ended && identified;
  } else if (tagCopies != 0) {
    wrong.push_back(name + " has " + std::to_string(tagCopies) +
                    " copies identified by a tag read never held" + where);
  }
  // A transport that began closed only needs the closed flag.
  if (t.closedBlock) {
    if (!closed) wrong.push_back(name + " is not closed by its block" + where);
    return;
  }
  if (tagged) return;
  if (t.holds(Part::Arrival)) {
    // An end that a cut took from the recording leaves the transport open with its arrival.
    if ((!closed && t.holds(Part::End)) || (r.flags & trflag::kArrived) == 0) {
      wrong.push_back(name + " is not closed with its arrival" + where);
    }
  } else if (t.holds(Part::End)) {
    if (!closed) wrong.push_back(name + " is not closed by its end" + where);
  } else if (closed && !t.finished) {
    wrong.push_back(name + " is closed while under way" + where);
  }
}

std::vector<std::string> Ledger::check(
    const std::multimap<std::uint32_t, xtransport40>& history) const {
  std::vector<std::string> wrong;
  for (const auto& [tan, record] : history) {
    // The TAN type is the top byte (tan >> 24). Records of kOlderType, and marked closing copies,
    // are never reported as unsent.
    if ((record.flags & trflag::kMarked) == 0 && transports_.count(tan) == 0 &&
        tan >> 24 != kOlderType) {
      wrong.push_back("record " + std::to_string(record.recNo) + " names TAN " + hex(tan) +
                      ", which was never sent");
    }
  }
  for (const auto& [tan, all] : transports_) {
    std::vector<const xtransport40*> records;
    const auto [first, last] = history.equal_range(tan);
    for (auto it = first; it != last; ++it) records.push_back(&it->second);
    // Sorting by record number is what makes "first unmarked" in checkTransport the earliest
    // record.
    std::sort(records.begin(), records.end(),
              [](const xtransport40* a, const xtransport40* b) { return a->recNo < b->recNo; });
    const std::string name = "transport " + hex(tan);
    for (const Transport& t : all) {
      // A transport whose block is not held is not judged.
      if (!t.holds(Part::Block)) continue;
      std::vector<const xtransport40*> mine;
      for (const xtransport40* r : records) {
        // A record belongs to a transport only when its start time equals the block's time
        // exactly.
        if (r->startTime == t.start) mine.push_back(r);
      }
      if (mine.empty()) {
        // Its records, if any, carry another start.
        const bool other = std::any_of(records.begin(), records.end(), [&](const auto* r) {
          return (r->flags & trflag::kMarked) == 0 &&
                 std::none_of(all.begin(), all.end(), [&](const Transport& o) {
                   return o.holds(Part::Block) && o.start == r->startTime;
                 });
        });
        wrong.push_back(name + (other ? " has another start time" : " has 0 records"));
        continue;
      }
      checkTransport(name, t, mine, wrong);
    }
  }
  return wrong;
}

}  // namespace vyr4::sim
