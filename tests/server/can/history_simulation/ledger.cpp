#include "ledger.h"

#include <cstdio>

namespace vyr4::sim {
namespace {

std::string hex(std::uint32_t tan) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", tan);
  return text;
}

}  // namespace

bool Ledger::Transport::holds(Part part) const {
  const auto found = frames.find(part);
  return found != frames.end() && found->second.held;
}

void Ledger::sent(std::uint32_t tan, Part part, double time, const std::string& key) {
  Transport& t = transports_[tan];
  if (part == Part::ClosedBlock) {
    t.closedBlock = t.finished = true;
    part = Part::Block;
  }
  if (part == Part::Block) t.start = time;
  if (part != Part::Block) t.finished = true;
  t.frames[part] = Frame{key, {}, false, false};
}

std::vector<std::string> Ledger::readBack(const std::map<std::string, FramePlace>& recorded,
                                          bool cut) {
  std::vector<std::string> lost;
  for (auto& [tan, t] : transports_) {
    for (auto& [part, f] : t.frames) {
      const auto found = recorded.find(f.key);
      if (found != recorded.end()) {
        // A frame lost does not come back, its bytes written once; but the simulation's own cut
        // may bring back a file as it was (a lost rename).
        if (f.seen && !f.held && !cut) {
          lost.push_back("a frame of transport " + hex(tan) + " lost from " + f.place.file +
                         " is read back again in " + found->second.file);
        }
        f.place = found->second;
        f.seen = f.held = true;
        continue;
      }
      if (!f.held) continue;
      f.held = false;
      if (!cut) {
        lost.push_back("a frame of transport " + hex(tan) + " left the recording " + f.place.file +
                       " (its record " + std::to_string(f.place.record) + ")");
      }
    }
  }
  return lost;
}

std::map<std::uint32_t, double> Ledger::heldBlocks() const {
  std::map<std::uint32_t, double> held;
  for (const auto& [tan, t] : transports_) {
    if (t.holds(Part::Block)) held.emplace(tan, t.start);
  }
  return held;
}

std::string Ledger::frames(std::uint32_t tan) const {
  static constexpr const char* kParts[] = {"block", "arrival", "end", "block"};
  const auto found = transports_.find(tan);
  if (found == transports_.end()) return "never sent";
  std::string out;
  for (const auto& [part, f] : found->second.frames) {
    out += std::string(out.empty() ? "" : "; ") + kParts[static_cast<int>(part)] + " " +
           (!f.seen ? "never read back"
                    : f.place.file + " record " + std::to_string(f.place.record) +
                          (f.held ? " held" : " lost"));
  }
  return out;
}

std::vector<std::string> Ledger::check(
    const std::multimap<std::uint32_t, xtransport40>& history) const {
  std::vector<std::string> wrong;
  for (const auto& [tan, record] : history) {
    if ((record.flags & trflag::kMarked) == 0 && transports_.count(tan) == 0) {
      wrong.push_back("record " + std::to_string(record.recNo) + " names TAN " + hex(tan) +
                      ", which was never sent");
    }
  }
  for (const auto& [tan, t] : transports_) {
    if (!t.holds(Part::Block)) continue;
    std::vector<const xtransport40*> records;
    const auto [first, last] = history.equal_range(tan);
    for (auto it = first; it != last; ++it) {
      if ((it->second.flags & trflag::kMarked) == 0) records.push_back(&it->second);
    }
    const std::string name = "transport " + hex(tan);
    if (records.size() != 1) {
      wrong.push_back(name + " has " + std::to_string(records.size()) + " records");
      continue;
    }
    const xtransport40& r = *records.front();
    const std::string where =
        " (record " + std::to_string(r.recNo) + ", flags " + std::to_string(r.flags) + ")";
    if (r.startTime != t.start) wrong.push_back(name + " has another start time" + where);
    const bool closed = (r.flags & trflag::kClosed) != 0;
    if (t.closedBlock) {
      if (!closed) wrong.push_back(name + " is not closed by its block" + where);
      continue;
    }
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
  return wrong;
}

}  // namespace vyr4::sim
