// Test helpers: language files written into a temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/lang/language_record.h"

namespace vyr4::test {

// The bytes of one language file, record by record.
class LanguageFileBytes {
 public:
  LanguageFileBytes& add(std::uint16_t number, std::uint8_t language, std::u16string_view text);
  LanguageFileBytes& header(std::uint32_t version);
  LanguageFileBytes& raw(const std::vector<std::uint8_t>& bytes);
  void writeTo(const std::filesystem::path& path) const;
  // Writes and sets the modification time that many seconds into the past.
  void writeAged(const std::filesystem::path& path, int ageSeconds) const;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A fresh folder below the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vyr4::test
