#include "server/core/main/default_data.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace vyr4 {

namespace fs = std::filesystem;

namespace {

struct DefaultFile {
  const char* target;
  const char* source;
  const char16_t* prefix;
};

std::u16string line(const char16_t* prefix, const char16_t* outcome) {
  return std::u16string(prefix) + outcome;
}

// One row of the default-file table: target in `targetDir`, source in the program folder.
std::u16string CheckDefaultFile(const DefaultFile& file, const fs::path& home, const fs::path& targetDir) {
  std::error_code ec;
  const fs::path target = targetDir / file.target;
  if (fs::exists(target, ec)) return line(file.prefix, u"already in place");
  const fs::path source = home / file.source;
  if (!fs::exists(source, ec)) return line(file.prefix, u"No Default found");
  return line(file.prefix, CopyIfMissing(source, target) ? u"Defaults copy ok" : u"Defaults copy failed");
}

// Copies the plain files of `from` into `to` (sub-folders skipped). False on the first failed
// copy or when the folder lists no entry at all.
bool CopyFolderFiles(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  std::vector<fs::path> files;
  bool anyEntry = false;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    anyEntry = true;
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec || !anyEntry) return false;
  std::sort(files.begin(), files.end());
  return std::all_of(files.begin(), files.end(),
                     [&](const fs::path& file) { return CopyIfMissing(file, to / file.filename()); });
}

std::u16string CheckDemoData(const fs::path& home, const fs::path& customer) {
  std::error_code ec;
  if (fs::exists(customer / "demo.kvd", ec)) return u"DemoData = already in place";
  if (!fs::is_directory(customer, ec)) return u"DemoData = destination does not exist";
  const fs::path demo = home / "demo";
  if (!fs::is_directory(demo, ec)) return u"DemoData = No Default found";

  bool ok = CopyFolderFiles(demo, customer);
  for (const char* sub : {"CAN-Data", "Event-Data"}) {
    if (!ok || !fs::is_directory(demo / sub, ec)) continue;
    fs::create_directory(customer / sub, ec);
    ok = CopyFolderFiles(demo / sub, customer / sub);
  }
  return ok ? u"DemoData = Defaults copy ok" : u"DemoData = Defaults copy failed";
}

// Files that hold secrets: never readable by others, not even for a moment.
bool HoldsSecrets(const fs::path& target) {
  return target.filename() == "vyr4xuserdat.kvd";
}

// Copies the bytes of `source` into the open file `out`, flushed to disk; then gives it the
// source's permission bits unless it is to stay owner-only.
bool CopyInto(const fs::path& source, int out, bool ownerOnly) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat info {};
  bool ok = ::fstat(in, &info) == 0;
  std::array<char, 65536> buffer;
  while (ok) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      ok = errno == EINTR;
      continue;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      ok = w > 0 || (w < 0 && errno == EINTR);
      if (w > 0) done += w;
    }
  }
  ::close(in);
  if (ok && !ownerOnly) ok = ::fchmod(out, info.st_mode & 0777) == 0;
  return ok && ::fsync(out) == 0;
}

}  // namespace

bool CopyIfMissing(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  if (fs::exists(target, ec)) return true;
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".copy-XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());  // created readable and writable by its owner only
  if (fd < 0) return false;
  const bool copied = CopyInto(source, fd, HoldsSecrets(target));
  const bool closed = ::close(fd) == 0;
  const fs::path temp = pattern;
  if (!copied || !closed) {
    fs::remove(temp, ec);
    return false;
  }
  // A hard link never replaces an existing name: a target that appeared meanwhile is kept.
  fs::create_hard_link(temp, target, ec);
  const bool linked = !ec || fs::exists(target);
  std::error_code ignored;
  fs::remove(temp, ignored);
  return linked;
}

std::vector<std::u16string> PlaceDefaultData(const DefaultDataFolders& folders) {
  static const DefaultFile kMessageTable{"MSGTable.kvd", "MSGTable.kvd", u"MSGTable = "};
  static const DefaultFile kCustomerFiles[] = {
      {"vyr4xuserdat.kvd", "vyr4xuserdat_dflt.kvd", u"UserData = "},
      {"vyr4xalarmdat.kvd", "vyr4xalarmdat_dflt.kvd", u"AlarmData = "},
      {"vyr4xquv_config.kvd", "vyr4xquv_config_dflt.kvd", u"QuvData = "},
  };
  std::vector<std::u16string> lines;
  lines.push_back(u"Check MSG-Table...");
  lines.push_back(CheckDefaultFile(kMessageTable, folders.home, folders.ini));
  lines.push_back(u"Check Customerdefaults...");
  lines.push_back(CheckDemoData(folders.home, folders.customer));
  for (const auto& file : kCustomerFiles) lines.push_back(CheckDefaultFile(file, folders.home, folders.customer));
  return lines;
}

}  // namespace vyr4
