/*
 * Parses INI bytes into an IniStore with a small state machine and formats a store back into
 * bytes. parseIni strips a byte-order mark, then switches between two modes: outside a value each
 * byte goes to IniReader, which builds header and key tokens; once "=" has opened a value, the
 * whole run up to the next CR or LF is copied in one step. The reader remembers the section of the
 * last header so entries attach to it, and flags overflow when the store's limits force slots to
 * be reused.
 */
#include "lib/ini/ini_format.h"

#include <vector>

namespace vyr4 {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The byte-by-byte reader. Token, saved key and the two flags are its whole state.
class IniReader {
 public:
  explicit IniReader(IniStore& store) : store_(store) {}

  void feed(char byte) {
    switch (byte) {
      case '\r':
      case '\n':
        // CR LF gives two line ends; the second only resets an already reset state, so empty lines
        // leave no trace.
        if (inValue_) storeEntry();
        reset();
        break;
      case ' ':
        if (inValue_) token_ += byte;
        break;
      case '=':
        if (inHeader_) {
          // An "=" inside a header abandons it: in "[a=b]" the header is dropped, "b" becomes a
          // token, and the "]" discards that too, so nothing is stored.
          reset();
        } else if (inValue_) {
          token_ += byte;
        } else {
          // Blanks were dropped before this point, so " my key =" gives the key "mykey"; an empty
          // token gives an empty key, which formatIni later leaves out.
          key_ = std::move(token_);
          token_.clear();
          inValue_ = true;
        }
        break;
      case '[':
        if (inValue_) {
          token_ += byte;
        } else {
          // Text before "[" on the line is discarded: "x[a]" starts section "a".
          token_.clear();
          inHeader_ = true;
        }
        break;
      case ']':
        if (inHeader_) {
          storeSection();
          reset();
        } else if (inValue_) {
          token_ += byte;
        } else {
          // A stray "]" discards the token collected so far.
          reset();
        }
        break;
      default:
        token_ += byte;
    }
  }

  // A last line without line end.
  void finish() {
    if (inValue_) storeEntry();
    reset();
  }

  bool overflow() const { return overflow_; }
  bool inValue() const { return inValue_; }
  // Inside a value every byte up to the line end is taken as it is.
  void appendToValue(std::string_view run) { token_.append(run); }

 private:
  void reset() {
    token_.clear();
    inHeader_ = false;
    inValue_ = false;
  }

  void storeEntry() {
    if (store_.entriesFull()) {
      overflow_ = true;
      // With the table full the newest entry replaces the last slot, so of all overflowing entries
      // only the latest survives.
      store_.overwriteLastEntry(lastSection_, std::move(key_), std::move(token_));
    } else {
      store_.addEntry(lastSection_, std::move(key_), std::move(token_));
    }
    key_.clear();
  }

  void storeSection() {
    if (store_.sectionsFull()) {
      overflow_ = true;
      // lastSection_ already holds the last slot here, so the entries that follow land in the
      // renamed section.
      store_.renameLastSection(std::move(token_));
    } else {
      // Before any header lastSection_ is -1; such entries are stored but never indexed or
      // written.
      lastSection_ = store_.addSection(std::move(token_));
    }
  }

  IniStore& store_;
  std::string token_;
  std::string key_;
  bool inHeader_ = false;
  bool inValue_ = false;
  bool overflow_ = false;
  int lastSection_ = -1;
};

}  // namespace

IniParseResult parseIni(std::string_view bytes, IniStore& store) {
  // The mark is removed only when more bytes follow it.
  if (bytes.size() > kByteOrderMark.size() && bytes.substr(0, 3) == kByteOrderMark) {
    bytes.remove_prefix(kByteOrderMark.size());
  }
  IniReader reader(store);
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Inside a value feed receives only the CR or LF that ends the run.
    if (reader.inValue()) {
      std::size_t end = bytes.find_first_of("\r\n", i);
      if (end == std::string_view::npos) end = bytes.size();
      reader.appendToValue(bytes.substr(i, end - i));
      i = end;
      if (i == bytes.size()) break;
    }
    reader.feed(bytes[i++]);
  }
  // finish stores the value of a last line that has no line end.
  reader.finish();
  return IniParseResult{reader.overflow()};
}

std::string formatIni(const IniStore& store) {
  // Entries grouped by section, each group in slot order.
  std::vector<std::vector<int>> bySection(store.sectionCount());
  std::size_t size = 0;
  for (int i = 0; i < store.entryCount(); ++i) {
    const IniEntry& e = store.entry(i);
    // Entries before the first header, with an out-of-range section or with an empty key are left
    // out of the file.
    if (e.section < 0 || e.section >= store.sectionCount() || e.key.empty()) continue;
    bySection[e.section].push_back(i);
    // Each entry line adds "=" and CR LF (3 bytes), each header "[", "]" and CR LF (4), so the
    // reserve matches the output exactly: "[A]" with "k=v" gives 5 + 5 = 10 bytes.
    size += e.key.size() + e.value.size() + 3;
  }
  for (const auto& name : store.sections()) size += name.size() + 4;

  std::string out;
  out.reserve(size);
  for (int s = 0; s < store.sectionCount(); ++s) {
    out += '[';
    out += store.section(s);
    out += "]\r\n";
    for (const int i : bySection[s]) {
      const IniEntry& e = store.entry(i);
      out += e.key;
      out += '=';
      out += e.value;
      out += "\r\n";
    }
  }
  return out;
}

bool isWritableIniName(std::string_view name) {
  return name.find_first_of("=[]\r\n") == std::string_view::npos;
}

bool isWritableIniValue(std::string_view value) {
  return value.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace vyr4
