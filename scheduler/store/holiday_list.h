// One holiday list of the scheduler host: text lines in the system's 8-bit code page, kept in
// the order they were entered ("DD.MM" recurring, "DD.MM.YYYY" variable; nothing checks the
// form). A list always fits in one hub frame when it is sent back to an editor: a line holds
// at most 32 bytes and no control character, and a list at most 1000 lines.
// Thread: the owner's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vyr4::scheduler {

class HolidayList {
 public:
  static constexpr std::size_t kMaxLines = 1000;
  static constexpr std::size_t kMaxLineBytes = 32;

  enum class Refusal { kNone, kTooLong, kControlCharacter, kFull };

  // Appends `line` unless one of the limits refuses it (the list is then unchanged).
  Refusal append(std::string_view line);
  void clear() {
    lines_.clear();
    ++revision_;
  }
  // Grows with every change (a view shows the list again only when it moved).
  std::uint64_t revision() const { return revision_; }

  const std::vector<std::string>& lines() const { return lines_; }
  std::size_t size() const { return lines_.size(); }

 private:
  std::vector<std::string> lines_;
  std::uint64_t revision_ = 0;
};

// The text of a refusal for the window's log.
const char* RefusalText(HolidayList::Refusal refusal);

}  // namespace vyr4::scheduler
