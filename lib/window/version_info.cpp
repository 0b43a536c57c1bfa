/*
 * Builds a program's ten version texts from build constants and the program's name, and formats
 * the version line from the file-version text.
 */
#include "lib/window/version_info.h"

#include "build_version.h"

namespace vyr4::window {

namespace {

// Each byte becomes one UTF-16 unit, so ASCII text keeps its characters.
std::u16string widen(const char* ascii) {
  std::u16string out;
  for (const char* p = ascii; *p != '\0'; ++p) out.push_back(static_cast<unsigned char>(*p));
  return out;
}

// The library's own release numbers, shown after "Rel".
constexpr const char16_t* kLibraryRelease = u"Rel12/2/17/417";

}  // namespace

VersionInfo::VersionInfo(const std::u16string& programName) {
  texts_[kCompanyName] = widen(build::kCompanyName);
  texts_[kFileDescription] = programName;
  texts_[kFileVersion] = widen(build::kFileVersion);
  texts_[kInternalName] = programName;
  texts_[kOriginalFilename] = programName;
  texts_[kProductName] = widen(build::kProductName);
  texts_[kProductVersion] = widen(build::kFileVersion);
}

const std::u16string& VersionInfo::text(int index) const {
  if (index < 0 || index > 9) index = kFileVersion;
  return texts_[static_cast<std::size_t>(index)];
}

std::u16string VersionInfo::version() const {
  return u"V " + text(kFileVersion) + u" " + kLibraryRelease;
}

}  // namespace vyr4::window
