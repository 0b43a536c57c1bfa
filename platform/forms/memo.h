// A memo: a list of text lines the program appends to (operator logs).
// Until first written a memo shows its own name as its one line, as the designer left it.
// An optional echo receives every added line (a headless program prints them).
// Thread: `add`, `clear`, `setEcho` on the owner's loop thread; getters any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/forms/control.h"

namespace vyr4::forms {

class Memo : public Control {
 public:
  using Echo = std::function<void(const std::string& memoName, const std::u16string& line)>;

  Memo(std::string name, Bounds bounds);

  void add(std::u16string line);
  void clear();
  // Clears the memo when it holds more than `maxLines` lines; true when it did.
  bool clearAbove(std::size_t maxLines);

  std::size_t lineCount() const;
  std::vector<std::u16string> lines() const;
  // The last line, or empty when there is none.
  std::u16string lastLine() const;

  void setEcho(Echo echo) { echo_ = std::move(echo); }

 private:
  std::vector<std::u16string> lines_;
  Echo echo_;
};

}  // namespace vyr4::forms
