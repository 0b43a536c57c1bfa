// The shipped language file `vyr4xlanguage.kvd`, put beside each of the three programs: for
// every text number that a window, dialog, grid header or message of the programs looks up, a
// base-language text (language 0, English) and a German text (language 1), with the language
// names in text number 1. Short enough for the controls that show them (at most 60 units,
// the record's limit).
// Thread: the caller's.
#pragma once

#include <filesystem>
#include <span>
#include <string>

namespace vyr4::demo {

inline constexpr char kLanguageFile[] = "vyr4xlanguage.kvd";

struct ShippedText {
  int number;
  const char16_t* english;  // language 0
  const char16_t* german;   // language 1
};

// Every text of the file, in ascending text number.
std::span<const ShippedText> ShippedTexts();

// The file's bytes: one record per text and language, English first.
std::string LanguageFileBytes();

// Writes the file into `folder` anew. False with a reason in `error`.
[[nodiscard]] bool WriteLanguageFile(const std::filesystem::path& folder, std::string& error);

}  // namespace vyr4::demo
