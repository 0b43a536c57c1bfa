/*
 * Keeps lines under the control's lock and calls touch after each change; add hands the line to
 * the echo before storing it.
 */
#include "platform/forms/memo.h"

#include <utility>

namespace vyr4::forms {

// name is copied, not moved, into Control so it can still seed the first line, widened one char
// per UTF-16 unit.
Memo::Memo(std::string name, Bounds bounds) : Control(ControlKind::kMemo, name, bounds) {
  lines_.emplace_back(name.begin(), name.end());
}

void Memo::add(std::u16string line) {
  if (echo_) echo_(name(), line);
  {
    auto guard = lock();
    lines_.push_back(std::move(line));
  }
  touch();
}

void Memo::clear() {
  {
    auto guard = lock();
    lines_.clear();
  }
  touch();
}

bool Memo::clearAbove(std::size_t maxLines) {
  if (lineCount() <= maxLines) return false;
  clear();
  return true;
}

std::size_t Memo::lineCount() const {
  auto guard = lock();
  return lines_.size();
}

std::vector<std::u16string> Memo::lines() const {
  auto guard = lock();
  return lines_;
}

std::u16string Memo::lastLine() const {
  auto guard = lock();
  return lines_.empty() ? std::u16string() : lines_.back();
}

}  // namespace vyr4::forms
