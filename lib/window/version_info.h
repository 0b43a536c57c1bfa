// The ten version texts of a program and the version text its main window shows.
// On this platform the texts come from the build (the project version) and the program's
// own name, in place of a version resource inside the executable.
// Thread: any (immutable after construction).
#pragma once

#include <array>
#include <string>

namespace vyr4::window {

class VersionInfo {
 public:
  enum Key {
    kCompanyName = 0,
    kFileDescription = 1,
    kFileVersion = 2,
    kInternalName = 3,
    kLegalCopyright = 4,
    kLegalTrademarks = 5,
    kOriginalFilename = 6,
    kProductName = 7,
    kProductVersion = 8,
    kComments = 9,
  };

  // Texts of the running build for the program named `programName` ("Vyr4Ovano").
  explicit VersionInfo(const std::u16string& programName);
  // Texts as given (tests; a program without version data passes ten empty texts).
  explicit VersionInfo(std::array<std::u16string, 10> texts) : texts_(std::move(texts)) {}

  // The text of key `index`; any index outside 0..9 gives the file version.
  const std::u16string& text(int index) const;

  // "V " + file version + " Rel12/2/17/417".
  std::u16string version() const;

 private:
  std::array<std::u16string, 10> texts_;
};

}  // namespace vyr4::window
