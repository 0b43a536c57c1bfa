/*
 * Implements the INI engine on IniStore and the format functions: loadini reads the file under a
 * size bound, parses it into the store and decides whether the file may be rewritten later. Reads
 * look up section and key in the store and convert the stored UTF-8 text. Writes check names and
 * values and change only the store. UpdateFile formats the store and replaces the file.
 * protectFile_ links loading to writing: an unreadable, oversized or overflowing load sets it, and
 * FileBytes, so also UpdateFile, refuse until the next successful loadini.
 */
#include "lib/ini/ini_file.h"

#include <cstdio>

#include "lib/ini/ini_format.h"
#include "lib/ini/ini_values.h"
#include "lib/text/convert.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/bounded_read.h"

namespace vyr4 {
namespace {

enum class ReadOutcome { kOk, kMissing, kEmpty, kFailed };

// Reads the whole file, at most TVyr4xIni::kMaxFileSize bytes. kFailed for a file that
// exists but cannot be read whole.
ReadOutcome readIniFile(const std::string& path, std::string& bytes) {
  // kTooLarge and kFailed both end as kFailed, so a too big file is handled like an unreadable
  // one: it exists, and so must not be overwritten.
  switch (readFileBounded(path, static_cast<std::uintmax_t>(TVyr4xIni::kMaxFileSize), bytes)) {
    case ReadStatus::kOk:
      return bytes.empty() ? ReadOutcome::kEmpty : ReadOutcome::kOk;
    case ReadStatus::kMissing:
      return ReadOutcome::kMissing;
    case ReadStatus::kTooLarge:
    case ReadStatus::kFailed:
      break;
  }
  return ReadOutcome::kFailed;
}

}  // namespace

TVyr4xIni::TVyr4xIni(const std::u16string& fileName) {
  loadini(fileName);
}

bool TVyr4xIni::loadini(const std::u16string& fileName) {
  fileName_ = fileName;
  loaded_ = false;
  // An empty name returns before cleardata, so the store keeps its content; FileBytes then refuses
  // because the bound name is empty.
  if (fileName.empty()) return false;
  cleardata();
  protectFile_ = false;
  std::string bytes;
  const ReadOutcome outcome = readIniFile(uni2utf(fileName), bytes);
  // A missing or empty file leaves protectFile_ false: the store is empty and a later UpdateFile
  // may create or fill the file.
  if (outcome == ReadOutcome::kMissing || outcome == ReadOutcome::kEmpty) return false;
  const IniParseResult parsed = parseIni(bytes, store_);
  // A failed read still parses whatever bytes came back, but marks the file protected, as does a
  // store that overflowed, so a partial store can never replace the whole file.
  protectFile_ = outcome == ReadOutcome::kFailed || parsed.overflow;
  loaded_ = !protectFile_;
  return loaded_;
}

bool TVyr4xIni::UpdateFile() {
  const std::optional<std::string> bytes = FileBytes();
  if (!bytes || !Loadable(bytes->size())) return false;
  return writeFileAtomically(uni2utf(fileName_), *bytes);
}

std::optional<std::string> TVyr4xIni::FileBytes() const {
  if (fileName_.empty() || protectFile_) return std::nullopt;
  return formatIni(store_);
}

void TVyr4xIni::Close() {
  cleardata();
}

void TVyr4xIni::cleardata() {
  store_.clear();
}

int TVyr4xIni::getnameidx(std::string_view section, std::string_view key) const {
  return store_.findEntry(store_.findSection(section), key);
}

std::string TVyr4xIni::ReadRawString(std::u16string_view section, std::u16string_view key,
                                     std::string_view def) const {
  const int entry = getnameidx(uni2utf(section), uni2utf(key));
  return entry < 0 ? std::string(def) : store_.entry(entry).value;
}

std::u16string TVyr4xIni::ReadUnicodeString(std::u16string_view section, std::u16string_view key,
                                            std::u16string_view def) const {
  return utf2uni(ReadRawString(section, key, uni2utf(def)));
}

int TVyr4xIni::ReadInteger(std::u16string_view section, std::u16string_view key, int def) const {
  const std::string v = ReadRawString(section, key, "");
  return v.empty() ? def : StrToIntDef(std::string_view(v), def);
}

bool TVyr4xIni::ReadBool(std::u16string_view section, std::u16string_view key, bool def) const {
  const std::string v = ReadRawString(section, key, "");
  if (v.empty()) return def;
  if (v == "true" || v == "True" || v == "TRUE") return true;
  // Any other text is read as an integer with default 0, so unreadable text such as "yes" gives
  // false, not def.
  return StrToIntDef(std::string_view(v), 0) != 0;
}

double TVyr4xIni::ReadFloat(std::u16string_view section, std::u16string_view key,
                            double def) const {
  return toDoubleDef(ReadRawString(section, key, ""), def);
}

double TVyr4xIni::ReadDateTime(std::u16string_view section, std::u16string_view key,
                               double def) const {
  // An absent key reaches readDateTimeText as an empty text, which yields nullopt, so def is
  // returned.
  return readDateTimeText(ReadRawString(section, key, "")).value_or(def);
}

double TVyr4xIni::ToDoubleDef(std::u16string_view text, double def) const {
  return toDoubleDef(uni2utf(text), def);
}

bool TVyr4xIni::DeleteKey(std::u16string_view section, std::u16string_view key) {
  const std::string k = uni2utf(key);
  // An absent section gives index -1, which findEntry treats as absent, so removeEntries returns 0
  // and nothing changes.
  return store_.removeEntries(store_.findSection(uni2utf(section)), k) > 0;
}

bool TVyr4xIni::storeValue(std::string section, std::string key, std::string value) {
  if (!isWritableIniName(section) || !isWritableIniName(key) || !isWritableIniValue(value)) {
    return false;
  }
  int s = store_.findSection(section);
  if (s < 0) {
    // A new section is added only together with its first entry, so both limits are checked before
    // either is added; a full entry table must not leave an empty section behind.
    if (store_.sectionsFull() || store_.entriesFull()) return false;
    s = store_.addSection(std::move(section));
    store_.addEntry(s, std::move(key), std::move(value));
    return true;
  }
  const int e = store_.findEntry(s, key);
  // Replacing a value needs no free slot, so this succeeds even with a full entry table; only the
  // first matching entry changes, and duplicates read from the file keep their values.
  if (e >= 0) {
    store_.setValue(e, std::move(value));
    return true;
  }
  if (store_.entriesFull()) return false;
  store_.addEntry(s, std::move(key), std::move(value));
  return true;
}

bool TVyr4xIni::WriteRawString(std::u16string_view section, std::u16string_view key,
                               std::string_view value) {
  return storeValue(uni2utf(section), uni2utf(key), std::string(value));
}

bool TVyr4xIni::WriteUnicodeString(std::u16string_view section, std::u16string_view key,
                                   std::u16string_view value) {
  return storeValue(uni2utf(section), uni2utf(key), uni2utf(value));
}

bool TVyr4xIni::WriteInteger(std::u16string_view section, std::u16string_view key, int value) {
  return storeValue(uni2utf(section), uni2utf(key), std::to_string(value));
}

bool TVyr4xIni::WriteHexInteger(std::u16string_view section, std::u16string_view key, int value) {
  char text[16];
  // The cast prints the 32-bit pattern: -1 gives "0xFFFFFFFF", 255 gives "0x000000FF"; the 16-byte
  // buffer holds those 10 characters and the terminator.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return storeValue(uni2utf(section), uni2utf(key), text);
}

bool TVyr4xIni::WriteBool(std::u16string_view section, std::u16string_view key, bool value) {
  return storeValue(uni2utf(section), uni2utf(key), value ? "1" : "0");
}

bool TVyr4xIni::WriteFloat(std::u16string_view section, std::u16string_view key, double value) {
  return storeValue(uni2utf(section), uni2utf(key), generalFloatText(value));
}

bool TVyr4xIni::WriteDateTime(std::u16string_view section, std::u16string_view key, double value) {
  auto text = dateTimeText(value);
  // A value outside the years dateTimeText accepts stores nothing and returns false.
  return text && storeValue(uni2utf(section), uni2utf(key), std::move(*text));
}

}  // namespace vyr4
