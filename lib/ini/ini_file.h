// TVyr4xIni: one INI file held whole in memory. Reads answer from memory by section and key
// (first match, ASCII letters without regard to case); writes change memory only;
// UpdateFile rewrites the whole file. Texts are stored as UTF-8.
//
// Typical use: construct with the file name (loads it), read or write, UpdateFile after
// writes, Close. An engine made with the default constructor is unbound until loadini.
//
// Limits: files up to 4 MiB, 65,536 sections, 256,000 entries. An engine whose load of an
// existing, non-empty file failed (unreadable, too big, more than the limits hold) refuses
// UpdateFile until the next successful loadini, so it can never wipe that file; nor does it
// write a file larger than 4 MiB, which no load could read again.
//
// Owns its store. Thread: one thread at a time; no locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/ini/ini_store.h"

namespace vyr4 {

class TVyr4xIni {
 public:
  static constexpr std::int64_t kMaxFileSize = 4194304;

  // Unbound engine (no file).
  TVyr4xIni() = default;
  // Bound to `fileName` and loaded at once (loadini; its result is in loaded()).
  explicit TVyr4xIni(const std::u16string& fileName);

  // Binds to `fileName`, clears the store and fills it from the file. False for an empty
  // name (store left as it was), a missing, unreadable, empty or too big file, and a file with
  // more sections or entries than the limits (the store then holds what fitted).
  bool loadini(const std::u16string& fileName);
  // Writes the store to the bound file through a temporary file renamed into place. False
  // when unbound, after a failed load of an existing non-empty file, when the file would be
  // larger than kMaxFileSize, or on any write error (the file is then unchanged).
  [[nodiscard]] bool UpdateFile();
  // The bytes UpdateFile would write, for a caller that writes them itself (several files
  // together, or with the reason of a failure); nullopt when unbound or after a failed load of
  // an existing non-empty file. Their size is not limited here.
  std::optional<std::string> FileBytes() const;
  // Whether a file of `bytes` can be loaded again (no larger than kMaxFileSize).
  static bool Loadable(std::uintmax_t bytes) {
    return bytes <= static_cast<std::uintmax_t>(kMaxFileSize);
  }
  // Empties the store and keeps the binding (a later UpdateFile writes an empty file).
  void Close();
  void cleardata();

  std::string ReadRawString(std::u16string_view section, std::u16string_view key,
                            std::string_view def) const;
  std::u16string ReadUnicodeString(std::u16string_view section, std::u16string_view key,
                                   std::u16string_view def) const;
  // Integer text rule of lib/text/convert.h ("$"/"0x" hexadecimal too); def when empty or
  // unreadable.
  int ReadInteger(std::u16string_view section, std::u16string_view key, int def) const;
  // "true", "True", "TRUE" or a non-zero integer give true; def when empty.
  bool ReadBool(std::u16string_view section, std::u16string_view key, bool def) const;
  double ReadFloat(std::u16string_view section, std::u16string_view key, double def) const;
  // "DD.MM.YYYY HH:MM:SS[,mmm]" or a day number; def for anything else, impossible dates too.
  double ReadDateTime(std::u16string_view section, std::u16string_view key, double def) const;

  // Writes return false and change nothing at the limits, and for a section or key holding
  // "=", "[", "]", CR or LF or a value holding CR or LF (such texts would break the file's
  // lines and sections).
  bool WriteRawString(std::u16string_view section, std::u16string_view key, std::string_view value);
  bool WriteUnicodeString(std::u16string_view section, std::u16string_view key,
                          std::u16string_view value);
  bool WriteInteger(std::u16string_view section, std::u16string_view key, int value);
  // "0x" and 8 upper-case hexadecimal digits of the 32-bit pattern.
  bool WriteHexInteger(std::u16string_view section, std::u16string_view key, int value);
  bool WriteBool(std::u16string_view section, std::u16string_view key, bool value);
  bool WriteFloat(std::u16string_view section, std::u16string_view key, double value);
  // "DD.MM.YYYY HH:MM:SS,mmm"; false for a value outside the years 1 to 9999.
  bool WriteDateTime(std::u16string_view section, std::u16string_view key, double value);

  // Removes the key (every entry of it) from the section in memory; true when there was one.
  bool DeleteKey(std::u16string_view section, std::u16string_view key);

  // "," or "." as decimal separator; def when empty or unreadable.
  double ToDoubleDef(std::u16string_view text, double def) const;

  // Slot lookups on UTF-8 names; -1 when absent.
  int getabtidx(std::string_view section) const { return store_.findSection(section); }
  int getnameidx(std::string_view section, std::string_view key) const;

  const std::u16string& fileName() const { return fileName_; }
  // Result of the last loadini.
  bool loaded() const { return loaded_; }
  const IniStore& store() const { return store_; }

 private:
  bool storeValue(std::string section, std::string key, std::string value);

  std::u16string fileName_;
  IniStore store_;
  bool loaded_ = false;
  bool protectFile_ = false;  // the bound file holds data this engine could not load
};

}  // namespace vyr4
