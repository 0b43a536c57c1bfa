#include "server/services/vyrserver/fcc_screens.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "lib/basic/time_texts.h"
#include "platform/fs/atomic_file.h"
#include "server/services/vyrserver/text_lines.h"

namespace vyr4::vyrsrv {
namespace {

constexpr char kLineFeed = '\n';
constexpr int kAttributeOffset = 17;

std::string Narrow(const std::u16string& text) {
  return std::string(text.begin(), text.end());
}
// The start of a line: its time and " - ".
std::string LineStart(double t) {
  return Narrow(logTimeText(t)) + " - ";
}

}  // namespace

std::string FccScreens::FileName(int cc, int screen) {
  char name[40];
  std::snprintf(name, sizeof name, "FCCScreen_A_CC%03d-%d.kvd", cc & 0xFF, screen);
  return name;
}

void FccScreens::Init(const std::filesystem::path& folder,
                      const std::array<std::uint8_t, 256>& configured, double now) {
  folder_ = folder;
  changed_.reset();
  for (Connection& c : connections_) {
    c.pending = false;
    c.cc = 0;
    c.expiry = 0;
  }
  for (int cc = 0; cc < kCCs; ++cc) {
    if (configured[cc] == 0) continue;
    for (int s = 0; s < kScreens; ++s) {
      Append(static_cast<std::uint8_t>(cc), static_cast<std::uint8_t>(s), 2, "Vyr4-Init\n", now,
             now);
    }
  }
}

FccScreens::Lines& FccScreens::Open(std::uint8_t cc, std::uint8_t screen, double now) {
  std::unique_ptr<Lines>& slot = lists_[cc][screen];
  if (slot) return *slot;
  slot = std::make_unique<Lines>();
  if (auto lines = ReadLines(folder_ / FileName(cc, screen), kMaxFileSize, log_)) {
    slot->assign(std::make_move_iterator(lines->begin()), std::make_move_iterator(lines->end()));
  } else {
    slot->push_back(LineStart(now) + "File not found -> new file");
    slot->emplace_back();
  }
  return *slot;
}

// Ends the open line with the segment and starts an empty one. Only the frame's first line
// and its unfinished rest carry the frame's time; a line ended inside the frame after an
// earlier line feed is the attribute character and its text alone.
void FccScreens::AddToLine(Lines& lines, std::string& open, std::string& segment,
                           char attribute) const {
  open += attribute;
  open += segment;
  lines.back() = std::move(open);
  lines.emplace_back();
  open.clear();
  segment.clear();
}

void FccScreens::Append(std::uint8_t cc, std::uint8_t screen, std::uint8_t attribute,
                        std::string_view text, double frameTime, double now) {
  if (screen >= kScreens) return;
  Lines& lines = Open(cc, screen, now);
  if (lines.empty()) lines.push_back(Narrow(standardTimeText(now)) + " - ");
  std::string open = lines.back();
  if (open.empty()) open = LineStart(frameTime);
  const char c = static_cast<char>(attribute + kAttributeOffset);
  std::string segment;
  for (const char byte : text) {
    if (byte != kLineFeed) segment += byte;
    // A controller that never sends a line feed would grow the line without end.
    if (byte == kLineFeed || open.size() + 1 + segment.size() >= kMaxOpenLine) {
      AddToLine(lines, open, segment, c);
    }
  }
  if (!segment.empty()) {
    if (open.empty()) open = LineStart(frameTime);
    open += c;
    open += segment;
  }
  lines.back() = std::move(open);
  changed_[cc] = true;
  for (Connection& k : connections_) {
    if (k.cc == 0) continue;
    k.pending = true;
    // A client may ask for any number of lines: the count stops at the largest.
    std::int32_t& counter = k.counters[screen];
    if (counter < std::numeric_limits<std::int32_t>::max()) ++counter;
  }
}

std::vector<int> FccScreens::Trim() {
  std::vector<int> trimmed;
  for (auto& screens : lists_) {
    for (int s = 0; s < kScreens; ++s) {
      Lines* lines = screens[s].get();
      if (lines == nullptr || lines->size() <= kMaxLines) continue;
      lines->erase(lines->begin(), lines->end() - kMaxLines);
      trimmed.push_back(s);
    }
  }
  return trimmed;
}

void FccScreens::Save() {
  for (int cc = 0; cc < kCCs; ++cc) {
    if (!changed_[cc]) continue;
    changed_[cc] = false;
    for (int s = 0; s < kScreens; ++s) {
      const Lines* lines = lists_[cc][s].get();
      if (lines == nullptr) continue;
      if (!writeFileAtomically(folder_ / FileName(cc, s), JoinLines(*lines))) {
        log_("Write FCC-Display failed!");
        return;
      }
    }
  }
}

void FccScreens::Subscribe(int connection, std::uint8_t cc, std::int32_t lines, double now) {
  Connection& k = connections_[connection];
  if (cc == 0) {
    k.cc = 0;
    return;
  }
  // Repeating the command for the same CC with no lines only renews it.
  // A negative number holds back as many of the lines that arrive next.
  if (k.cc != cc || lines >= 1) k.counters.fill(lines);
  k.cc = cc;
  k.pending = true;
  k.expiry = now + kSubscriptionDays;
}

std::optional<std::pair<int, std::string>> FccScreens::NextBatch(double now) {
  while (++cursor_ < kConnections) {
    Connection& k = connections_[cursor_];
    if (k.cc == 0) continue;
    if (now >= k.expiry) {
      k.cc = 0;
      continue;
    }
    if (!k.pending) continue;
    if (auto text = TakeBatch(cursor_)) return std::make_pair(cursor_, std::move(*text));
  }
  cursor_ = 0;
  return std::nullopt;
}

std::optional<std::string> FccScreens::TakeBatch(int connection) {
  Connection& k = connections_[connection];
  for (int s = 0; s < kScreens; ++s) {
    const Lines* lines = lists_[k.cc][s].get();
    if (lines == nullptr || k.counters[s] <= 0) continue;
    const auto count = static_cast<std::int64_t>(lines->size());
    std::int64_t counter = std::min<std::int64_t>(k.counters[s], count);
    if (count == 0) {
      k.counters[s] = 0;
      continue;
    }
    // Each batch repeats up to five lines before its first new one.
    if (count > counter + kRepeatedLines) counter += kRepeatedLines;
    std::int64_t start = count - counter;
    while (start >= 0 && (*lines)[start].empty()) --start;
    start = std::max<std::int64_t>(start, 0);
    std::string text =
        "FCCdisp=" + std::to_string(s) + ";Start=" + std::to_string(start) + ";FCCtxt=";
    for (int i = 0; i < kLinesPerBatch && counter > 0; ++i) {
      const std::string& line = (*lines)[count - counter];
      if (text.size() + 2 > kMaxMessage) break;                // full: no room for a CR and ";"
      const std::size_t room = kMaxMessage - text.size() - 2;  // its CR and the closing ";"
      if (line.size() > room && i > 0) break;                  // the next batch begins with it
      text.append(line, 0, std::min(line.size(), room));
      text += '\r';
      --counter;
    }
    text += ';';
    k.counters[s] = static_cast<std::int32_t>(counter);
    return text;
  }
  k.pending = false;
  return std::nullopt;
}

std::vector<int> FccScreens::Subscribers() const {
  std::vector<int> subscribers;
  for (int c = 0; c < kConnections; ++c) {
    if (connections_[c].cc != 0) subscribers.push_back(c);
  }
  return subscribers;
}

void FccScreens::ClearConnections() {
  connections_.fill(Connection{});
  cursor_ = 0;
}

void FccScreens::Forget(int connection) {
  if (connection >= 0 && connection < kConnections) connections_[connection] = Connection{};
}

}  // namespace vyr4::vyrsrv
