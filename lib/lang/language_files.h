// The three language files and how one load reads them: the main file beside the executable
// with the texts of all languages, then the common and the user override file in the data
// directory with the customer's texts (language 253).
// Thread: any thread; each call opens, reads and closes the files itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "lib/lang/language_table.h"

namespace vyr4 {

inline constexpr char kMainLanguageFile[] = "vyr4xlanguage.kvd";
inline constexpr char kCommonOverrideFile[] = "vyr4commonuserlanguage.kvd";
inline constexpr char kUserOverrideFile[] = "vyr4userlanguage.kvd";
inline constexpr std::size_t kCommonOverrideHeaderSize = 4;  // u32 LE language version

// The folders of the language files: home holds the main file, ini the two override files.
// An empty folder means the current directory.
struct LanguageDirs {
  std::filesystem::path home;
  std::filesystem::path ini;
  bool operator==(const LanguageDirs&) const = default;
};

// Result of loadlang; the numbers are the documented ones.
enum class LoadLangResult : int { WithOverrides = 0, WithoutOverrides = 1, MainFileMissing = 5 };

struct LanguageLoad {
  std::shared_ptr<const LanguageTable> table;
  LoadLangResult result = LoadLangResult::MainFileMissing;
};

// Reads the files into a new table. Without a main file the table is empty (override files
// are then not read). A file that breaks off while being read keeps the records read so far.
LanguageLoad loadLanguageFiles(const LanguageDirs& dirs, std::uint8_t primary,
                               std::uint8_t fallback);

}  // namespace vyr4
