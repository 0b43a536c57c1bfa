// The fixed folders and file names of a workstation, with "/" as separator:
//   data directory   $PUBLIC/Kelvo/Kelvo4x/ (or $ALLUSERSPROFILE when PUBLIC is empty)
//   system INI file  data directory + "Vyr4x.ini"
//   data root        key "dbdir" of section "Ovano" of the system INI file ("__hex__" form or
//                    plain), else data directory + "Kelvo4x-Data/"
//   customer folder  data root + customer name + "/" ("default/" for an empty name)
// Texts are UTF-16; file-system names are their UTF-8 form.
// Free functions; any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vyr4 {

inline constexpr std::u16string_view kFailedDirectory = u"fail";

// The file-system path of a text path.
std::filesystem::path textPath(std::u16string_view text);

// Full path of the running executable (also after the file was replaced while it runs);
// nullopt when unreadable.
std::optional<std::u16string> executablePath();
// Folder of a path with a trailing "/" ("" for a bare name), and the last element without
// its extension ("/opt/Vyr4Ovano.bin" gives "/opt/" and "Vyr4Ovano").
std::u16string folderOf(std::u16string_view path);
std::u16string baseNameOf(std::u16string_view path);

// The data directory made from `base` (the PUBLIC or ALLUSERSPROFILE value): base must exist;
// "Kelvo/" and "Kelvo4x/" below it are created when missing (one level each). "" when base is
// empty or missing or a level cannot be made.
std::u16string makeDataDirectory(std::u16string_view base);
// The base folder the environment names: PUBLIC, or ALLUSERSPROFILE when PUBLIC is unset or
// empty (no fallback when PUBLIC names a missing folder).
std::u16string dataDirectoryBase();
// Replaces a relative PUBLIC or ALLUSERSPROFILE in the environment by its absolute form
// (from the current folder), so that the program and every program it starts in another
// folder name the same data directory. Called first thing in main, before any thread starts.
void makeDataDirectoryBaseAbsolute();
// Why no data directory can be made from the environment, naming the variable to fix ("" when
// one can: the folder PUBLIC or ALLUSERSPROFILE names exists, Kelvo/Kelvo4x/ below it is made).
// A program calls it before it starts, so that it never writes its data elsewhere.
std::string dataDirectoryProblem();

// The data root for a data directory: the configured "dbdir" when that folder exists, else
// the default data root (created when missing); "fail" when it cannot be made.
std::u16string dataRoot(std::u16string_view dataDirectory);
// The default data root: dataDirectory + "Kelvo4x-Data/" (nothing is made).
std::u16string defaultDataRoot(std::u16string_view dataDirectory);

// A customer name that names one folder directly inside the data root: no separator ("/" or
// "\"), no control character, not starting with ".".
bool isPlainFolderName(std::u16string_view name);
// root + name + "/" (root + "default/" for ""), created when missing (one level). "fail"
// when the root is "fail", the name is not a plain folder name, or the folder cannot be made.
std::u16string customerDirectory(std::u16string_view root, std::u16string_view name);

// Copies `source` to `target` when the source exists and the target does not; a partial copy
// is removed. True when a copy was made.
bool copyIfMissing(const std::filesystem::path& source, const std::filesystem::path& target);

// Size of an open stream, its position kept; 0 for no stream.
std::uint64_t streamSize(std::FILE* stream);

}  // namespace vyr4
