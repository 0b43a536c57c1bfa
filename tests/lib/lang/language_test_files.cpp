/*
 * These helpers build and store test language files. add appends one encoded record, header
 * appends a four-byte version, and raw appends any bytes, all into one buffer that is written in a
 * single step. writeAged then moves the file's modification time into the past. TempDir creates a
 * unique folder through mkdtemp and removes it with all its contents on destruction.
 */
#include "language_test_files.h"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace vyr4::test {

LanguageFileBytes& LanguageFileBytes::add(std::uint16_t number, std::uint8_t language,
                                          std::u16string_view text) {
  const LanguageRecordBytes record = encodeLanguageRecord(number, language, text);
  bytes_.insert(bytes_.end(), record.begin(), record.end());
  return *this;
}

LanguageFileBytes& LanguageFileBytes::header(std::uint32_t version) {
  // The version is written low byte first.
  return raw({static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8),
              static_cast<std::uint8_t>(version >> 16), static_cast<std::uint8_t>(version >> 24)});
}

LanguageFileBytes& LanguageFileBytes::raw(const std::vector<std::uint8_t>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

void LanguageFileBytes::writeTo(const std::filesystem::path& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes_.data()),
            static_cast<std::streamsize>(bytes_.size()));
  // A failed open or write throws, so the test stops instead of reading a wrong file.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void LanguageFileBytes::writeAged(const std::filesystem::path& path, int ageSeconds) const {
  writeTo(path);
  // Setting the time back makes any later write show a newer modification time than this one.
  std::filesystem::last_write_time(
      path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vyr4lang-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in the buffer itself, so the changed string is the created path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vyr4::test
