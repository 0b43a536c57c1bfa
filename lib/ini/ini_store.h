// The in-memory content of one INI file: sections and entries as UTF-8 byte strings in the
// order they were read or added, with the file format's limits (65,536 sections, 256,000
// entries). Names match without regard to the case of ASCII letters; the first match in slot
// order wins. Storage grows as needed; hash indexes keep lookups constant-time.
// Thread: one thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vyr4 {

struct IniEntry {
  std::string key;
  std::string value;
  int section = 0;  // index into the section table; -1 before the first header
};

class IniStore {
 public:
  static constexpr int kMaxSections = 65536;
  static constexpr int kMaxEntries = 256000;

  // Index of the first section with that name, -1 when absent.
  int findSection(std::string_view name) const;
  // Index of the first entry of that section with that key, -1 when absent.
  int findEntry(int section, std::string_view key) const;

  bool sectionsFull() const { return sectionCount() >= kMaxSections; }
  bool entriesFull() const { return entryCount() >= kMaxEntries; }

  // Appends a section and returns its index; the caller checks sectionsFull() first.
  int addSection(std::string name);
  // Appends an entry and returns its index; the caller checks entriesFull() first.
  int addEntry(int section, std::string key, std::string value);
  // At the limits, what the parser does: the last slot is renamed / overwritten.
  void renameLastSection(std::string name);
  void overwriteLastEntry(int section, std::string key, std::string value);
  void setValue(int entry, std::string value) { entries_[entry].value = std::move(value); }
  // Removes every entry of that section with that key (the file may hold duplicates) and
  // returns how many; the other entries keep their order.
  int removeEntries(int section, std::string_view key);

  void clear();

  int sectionCount() const { return static_cast<int>(sections_.size()); }
  int entryCount() const { return static_cast<int>(entries_.size()); }
  const std::string& section(int index) const { return sections_[index]; }
  const IniEntry& entry(int index) const { return entries_[index]; }
  const std::vector<std::string>& sections() const { return sections_; }
  const std::vector<IniEntry>& entries() const { return entries_; }

 private:
  static std::string foldCase(std::string_view name);
  static std::string entryIndexKey(int section, std::string_view key);
  void indexEntry(int index);
  void unindexEntry(int index);

  std::vector<std::string> sections_;
  std::vector<IniEntry> entries_;
  std::unordered_map<std::string, int> sectionIndex_;  // folded name -> first slot
  std::unordered_map<std::string, int> entryIndex_;    // section + folded key -> first slot
};

}  // namespace vyr4
