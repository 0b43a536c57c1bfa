/*
 * Finds and prepares the folders the program keeps its data in: a base folder from the PUBLIC or
 * ALLUSERSPROFILE environment variable, Kelvo/Kelvo4x/ under it, a data root read from Vyr4x.ini
 * there or a default Kelvo4x-Data/ folder, and one folder per customer under that root. Missing
 * folders are made one level at a time. A failure comes back as an empty string or
 * kFailedDirectory, and later steps pass kFailedDirectory on unchanged. Paths are UTF-16 text
 * converted to UTF-8 for the filesystem calls, and returned folders end in '/'.
 */
#include "lib/basic/directories.h"

#include <cstdlib>
#include <system_error>

#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"
#include "platform/process/process.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

// The error_code overload makes a missing or unreadable path read as false instead of throwing.
bool isFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// The folder exists afterwards (made here when missing, one level only).
bool ensureFolder(const fs::path& path) {
  if (isFolder(path)) return true;
  std::error_code error;
  fs::create_directory(path, error);
  // The check runs again after the create call, so a folder that appeared by any route counts as
  // success.
  return isFolder(path);
}

std::u16string environmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? utf2uni(value) : std::u16string();
}

}  // namespace

fs::path textPath(std::u16string_view text) {
  return fs::path(uni2utf(text));
}

std::optional<std::u16string> executablePath() {
  const auto path = processExecutable(0);
  if (!path) return std::nullopt;
  return utf2uni(*path);
}

// The trailing slash is kept: "a/b/c.ini" gives "a/b/", and a name with no slash gives an empty
// string.
std::u16string folderOf(std::u16string_view path) {
  const std::size_t slash = path.rfind(u'/');
  return slash == std::u16string_view::npos ? std::u16string()
                                            : std::u16string(path.substr(0, slash + 1));
}

std::u16string baseNameOf(std::u16string_view path) {
  const std::size_t slash = path.rfind(u'/');
  std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind(u'.');
  // dot > 0 leaves names that only start with a dot whole: ".ini" stays ".ini", while "x.tar.gz"
  // becomes "x.tar".
  if (dot != std::u16string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::u16string(name);
}

std::u16string dataDirectoryBase() {
  // PUBLIC wins, and a variable set to an empty value counts as unset.
  std::u16string base = environmentText("PUBLIC");
  if (base.empty()) base = environmentText("ALLUSERSPROFILE");
  return base;
}

void makeDataDirectoryBaseAbsolute() {
  for (const char* name : {"PUBLIC", "ALLUSERSPROFILE"}) {
    const char* value = std::getenv(name);
    // Unset, empty and already absolute values are left alone.
    if (value == nullptr || *value == '\0' || *value == '/') continue;
    std::error_code error;
    const fs::path absolute = fs::absolute(value, error);
    // Resolved against the current working directory, with "." and ".." segments removed; on error
    // the variable keeps its old value.
    if (!error) ::setenv(name, absolute.lexically_normal().c_str(), 1);
  }
}

std::string dataDirectoryProblem() {
  // Computed the same way dataDirectoryBase chooses, so the messages name the variable actually
  // used.
  const bool fromPublic = !environmentText("PUBLIC").empty();
  const std::u16string base = dataDirectoryBase();
  if (base.empty()) {
    return "neither PUBLIC nor ALLUSERSPROFILE is set: set PUBLIC to the folder that holds (or is "
           "to "
           "hold) Kelvo/Kelvo4x/";
  }
  const std::string variable = fromPublic ? "PUBLIC" : "ALLUSERSPROFILE";
  if (!isFolder(textPath(base))) {
    return variable + " names \"" + uni2utf(base) +
           "\", which is not an existing folder: create it or set " + variable +
           " to the folder that holds Kelvo/Kelvo4x/";
  }
  // This check also creates Kelvo/Kelvo4x/ when it succeeds.
  if (makeDataDirectory(base).empty()) {
    return "the data folder Kelvo/Kelvo4x/ cannot be created in \"" + uni2utf(base) + "\" (" +
           variable + ")";
  }
  // An empty string means no problem was found.
  return "";
}

std::u16string makeDataDirectory(std::u16string_view base) {
  // The base itself is never created; only the two levels below it are.
  if (base.empty() || !isFolder(textPath(base))) return u"";
  std::u16string dir(base);
  while (dir.size() > 1 && dir.back() == u'/') dir.pop_back();
  if (dir != u"/") dir += u'/';
  dir += u"Kelvo/";
  if (!ensureFolder(textPath(dir))) return u"";
  dir += u"Kelvo4x/";
  if (!ensureFolder(textPath(dir))) return u"";
  return dir;
}

std::u16string dataRoot(std::u16string_view dataDirectory) {
  // A missing or unreadable file reads as the default "none".
  const TVyr4xIni ini(std::u16string(dataDirectory) + u"Vyr4x.ini");
  // The stored value is hex text and is decoded before use.
  const std::u16string root = hex2uni(ini.ReadRawString(u"Ovano", u"dbdir", "none"));
  // A configured root is used only when it already exists; it is never created.
  if (root != u"none" && !root.empty() && isFolder(textPath(root))) return root;
  const std::u16string fallback = defaultDataRoot(dataDirectory);
  return ensureFolder(textPath(fallback)) ? fallback : std::u16string(kFailedDirectory);
}

std::u16string defaultDataRoot(std::u16string_view dataDirectory) {
  return std::u16string(dataDirectory) + u"Kelvo4x-Data/";
}

bool isPlainFolderName(std::u16string_view name) {
  // Rejects empty names, names starting with a dot, control characters, DEL and both slash kinds,
  // so the name stays one folder directly under the root.
  if (name.empty() || name.front() == u'.') return false;
  for (const char16_t c : name) {
    if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\') return false;
  }
  return true;
}

std::u16string customerDirectory(std::u16string_view root, std::u16string_view name) {
  if (root == kFailedDirectory) return std::u16string(kFailedDirectory);
  // An empty name selects the "default" folder.
  if (!name.empty() && !isPlainFolderName(name)) return std::u16string(kFailedDirectory);
  std::u16string dir(root);
  dir += name.empty() ? std::u16string_view(u"default") : name;
  dir += u'/';
  return ensureFolder(textPath(dir)) ? dir : std::u16string(kFailedDirectory);
}

bool copyIfMissing(const fs::path& source, const fs::path& target) {
  std::error_code error;
  // symlink_status makes even a dangling link at the target count as present, and it is not
  // followed.
  if (!fs::is_regular_file(source, error) || fs::exists(fs::symlink_status(target, error))) {
    return false;
  }
  if (fs::copy_file(source, target, fs::copy_options::none, error)) return true;
  // When the target appeared meanwhile it is left alone; any other failure removes the partial
  // target.
  if (error != std::errc::file_exists) {
    fs::remove(target, error);  // no half copy that would block the next attempt
  }
  return false;
}

std::uint64_t streamSize(std::FILE* stream) {
  if (stream == nullptr) return 0;
  // The original position is restored afterwards; a null stream, an unseekable stream or an error
  // reads as size 0, the same as an empty stream.
  const off_t position = ::ftello(stream);
  if (position < 0 || ::fseeko(stream, 0, SEEK_END) != 0) return 0;
  const off_t size = ::ftello(stream);
  ::fseeko(stream, position, SEEK_SET);
  return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace vyr4
