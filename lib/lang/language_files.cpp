/*
 * Reads the language files into a LanguageTableBuilder in a fixed order: the main file, then the
 * common override file, then the user override file. A later override record therefore replaces an
 * earlier one with the same text number. Each file is read in chunks of whole 128-byte records,
 * and every record goes to the builder's main or override handler. The result says whether an
 * override file opened, or that the main file is missing.
 */
#include "lib/lang/language_files.h"

#include <cstdio>
#include <vector>

namespace vyr4 {

namespace {

struct FileCloser {
  // unique_ptr calls the deleter only for a non-null pointer, so fclose never gets null.
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openForReading(const std::filesystem::path& dir, const char* name) {
  return File(std::fopen((dir / name).c_str(), "rb"));
}

// Calls visit for each whole record up to the end of the file or the first read error.
template <typename Visit>
void readRecords(std::FILE* file, Visit&& visit) {
  constexpr std::size_t kRecordsPerChunk = 512;
  // Holds 512 records, that is 65536 bytes per read.
  std::vector<std::uint8_t> buffer(kRecordsPerChunk * kLanguageRecordSize);
  std::size_t filled = 0;
  for (;;) {
    const std::size_t got = std::fread(buffer.data() + filled, 1, buffer.size() - filled, file);
    filled += got;
    // Only whole records are visited. The rest is moved to the front so that a record split across
    // two reads is completed by the next one: with 300 bytes filled, 256 are visited and 44 are
    // carried over.
    const std::size_t whole = filled - filled % kLanguageRecordSize;
    forEachLanguageRecord(std::span<const std::uint8_t>(buffer.data(), whole), visit);
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(whole),
              buffer.begin() + static_cast<std::ptrdiff_t>(filled), buffer.begin());
    filled -= whole;
    // A short read that returned bytes loops again; only a read of 0 bytes ends the walk.
    if (got == 0) return;  // end of file or read error; a partial record is ignored
  }
}

}  // namespace

LanguageLoad loadLanguageFiles(const LanguageDirs& dirs, std::uint8_t primary,
                               std::uint8_t fallback) {
  LanguageTableBuilder builder(primary, fallback);
  const File main = openForReading(dirs.home, kMainLanguageFile);
  // Without a main file the override files are not read.
  if (!main) return {builder.finish(), LoadLangResult::MainFileMissing};
  readRecords(main.get(), [&](const LanguageRecordView& r) { builder.addMainRecord(r); });

  bool overrideFound = false;
  const auto addOverride = [&](const LanguageRecordView& r) { builder.addOverrideRecord(r); };
  if (const File common = openForReading(dirs.ini, kCommonOverrideFile)) {
    overrideFound = true;
    std::uint8_t header[kCommonOverrideHeaderSize];
    // If the 4-byte header is short, no record of the common file is read, yet overrideFound stays
    // true.
    if (std::fread(header, 1, sizeof header, common.get()) == sizeof header) {
      // Little-endian u32 from the four header bytes.
      builder.setVersion(static_cast<std::uint32_t>(header[0]) |
                         static_cast<std::uint32_t>(header[1]) << 8 |
                         static_cast<std::uint32_t>(header[2]) << 16 |
                         static_cast<std::uint32_t>(header[3]) << 24);
      readRecords(common.get(), addOverride);
    }
  }
  if (const File user = openForReading(dirs.ini, kUserOverrideFile)) {
    overrideFound = true;
    readRecords(user.get(), addOverride);
  }
  return {builder.finish(),
          overrideFound ? LoadLangResult::WithOverrides : LoadLangResult::WithoutOverrides};
}

}  // namespace vyr4
