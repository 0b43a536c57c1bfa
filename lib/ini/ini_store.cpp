/*
 * Keeps sections and entries in vectors in slot order and mirrors them in two hash maps keyed by
 * case-folded names, so lookups need no scan. The entry map's key joins the section index with the
 * folded key, so one map serves every section. Insertions use emplace, which keeps an existing
 * mapping, so each map points at the first slot with a name; renaming, overwriting and removing
 * erase or rebuild mappings so that this first-slot rule still holds.
 */
#include "lib/ini/ini_store.h"

#include <cstring>
#include <vector>

namespace vyr4 {

std::string IniStore::foldCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    // Only ASCII letters are folded; bytes of multi-byte UTF-8 characters pass unchanged, so
    // non-ASCII names match only with identical case.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

std::string IniStore::entryIndexKey(int section, std::string_view key) {
  // The raw bytes of the section index form a fixed-width prefix, so section 1 with key "2X"
  // cannot collide with section 12 with key "X".
  std::string indexKey(sizeof section, '\0');
  std::memcpy(indexKey.data(), &section, sizeof section);
  indexKey += foldCase(key);
  return indexKey;
}

int IniStore::findSection(std::string_view name) const {
  const auto it = sectionIndex_.find(foldCase(name));
  return it == sectionIndex_.end() ? -1 : it->second;
}

int IniStore::findEntry(int section, std::string_view key) const {
  if (section < 0) return -1;
  const auto it = entryIndex_.find(entryIndexKey(section, key));
  return it == entryIndex_.end() ? -1 : it->second;
}

int IniStore::addSection(std::string name) {
  const int index = sectionCount();
  // emplace leaves an existing mapping in place, so a later duplicate name is stored but
  // findSection keeps returning the first slot.
  sectionIndex_.emplace(foldCase(name), index);
  sections_.push_back(std::move(name));
  return index;
}

int IniStore::addEntry(int section, std::string key, std::string value) {
  const int index = entryCount();
  entries_.push_back(IniEntry{std::move(key), std::move(value), section});
  indexEntry(index);
  return index;
}

void IniStore::renameLastSection(std::string name) {
  const int last = sectionCount() - 1;
  const auto it = sectionIndex_.find(foldCase(sections_[last]));
  // The old name's mapping is erased only when it belongs to this slot; an earlier section of the
  // same name keeps its mapping.
  if (it != sectionIndex_.end() && it->second == last) sectionIndex_.erase(it);
  sections_[last] = std::move(name);
  sectionIndex_.emplace(foldCase(sections_[last]), last);
}

void IniStore::overwriteLastEntry(int section, std::string key, std::string value) {
  const int last = entryCount() - 1;
  // The old key is unindexed before the slot is replaced, so the map never points at an entry that
  // no longer has that key.
  unindexEntry(last);
  entries_[last] = IniEntry{std::move(key), std::move(value), section};
  indexEntry(last);
}

void IniStore::indexEntry(int index) {
  const IniEntry& e = entries_[index];
  if (e.section >= 0) entryIndex_.emplace(entryIndexKey(e.section, e.key), index);
}

void IniStore::unindexEntry(int index) {
  const IniEntry& e = entries_[index];
  if (e.section < 0) return;
  const auto it = entryIndex_.find(entryIndexKey(e.section, e.key));
  if (it != entryIndex_.end() && it->second == index) entryIndex_.erase(it);
}

int IniStore::removeEntries(int section, std::string_view key) {
  if (findEntry(section, key) < 0) return 0;
  const std::string folded = foldCase(key);
  const auto matches = [&](const IniEntry& e) {
    return e.section == section && foldCase(e.key) == folded;
  };
  const auto removed = std::erase_if(entries_, matches);
  // Erasing shifts later slots down and leaves stored indexes stale; rebuilding in slot order
  // restores the first-match rule.
  entryIndex_.clear();
  for (int i = 0; i < entryCount(); ++i) indexEntry(i);
  return static_cast<int>(removed);
}

void IniStore::clear() {
  sections_.clear();
  entries_.clear();
  sectionIndex_.clear();
  entryIndex_.clear();
}

}  // namespace vyr4
