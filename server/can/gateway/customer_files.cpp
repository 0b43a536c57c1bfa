#include "server/can/gateway/customer_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "lib/text/combining_marks.h"
#include "lib/text/convert.h"
#include "platform/fs/atomic_file.h"

namespace vyr4 {

namespace {
constexpr const char* kMaxTanFile = "Vyr4xMaxTAN.kvd";
constexpr const char* kDestinationFile = "Vyr4Destinations.kvd";
constexpr int kMaxSections = 10000;
constexpr std::size_t kFileBytes = 1024;
}  // namespace

namespace {
// Whether the open file still has a name (was not removed or replaced under the descriptor).
bool StillInPlace(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}
}  // namespace

CustomerFiles::CustomerFiles() = default;

CustomerFiles::~CustomerFiles() {
  CloseMaxTan();
}

void CustomerFiles::SetFolder(const std::filesystem::path& customerDir) {
  if (customerDir == folder_) return;
  (void)sync_.SyncNow();
  CloseMaxTan();
  first_ = kEntries;  // what another customer's file could not take is not this one's
  last_ = 0;
  noted_ = false;
  folder_ = customerDir;
  everLoaded_ = false;
  loaded_ = false;
  destinations_.cleardata();
}

std::filesystem::path CustomerFiles::MaxTanPath() const {
  return folder_ / kMaxTanFile;
}

void CustomerFiles::CloseMaxTan() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  whole_ = false;
}

GatewayFiles::TanTable CustomerFiles::LoadMaxTan() {
  if (first_ <= last_) {  // an earlier write failed: tried again; until it works memory holds
    noted_ = true;
    if (!WriteNotedMaxTan()) return maxTan_;
  }
  CloseMaxTan();
  TanTable table{};  // a short or missing file leaves the rest 0
  noted_ = false;
  first_ = kEntries;
  last_ = 0;
  std::ifstream in(MaxTanPath(), std::ios::binary);
  if (in) {
    std::string bytes(kFileBytes + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The bytes read lie over the table as they are: a cut last entry keeps its low bytes.
    const auto got = static_cast<std::size_t>(in.gcount());
    for (std::size_t i = 0; i < std::min(got, kFileBytes); ++i) {
      table[i / 4] |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i]))
                      << (8 * (i % 4));
    }
    whole_ = got == kFileBytes;  // any other size is rewritten whole at the first change
  }
  maxTan_ = table;
  return table;
}

void CustomerFiles::NoteMaxTan(std::uint8_t cc, std::uint32_t tan) {
  maxTan_[cc] = tan;
  first_ = std::min<std::size_t>(first_, cc);
  last_ = std::max<std::size_t>(last_, cc);
  noted_ = true;
}

bool CustomerFiles::WriteNotedMaxTan() {
  if (!noted_) return true;
  noted_ = false;
  if (fd_ >= 0 && !StillInPlace(fd_)) CloseMaxTan();  // removed or replaced meanwhile
  const bool written = whole_ ? WriteMaxTanEntries() : WriteWholeMaxTan();
  if (!written) {
    CloseMaxTan();  // the next write rewrites the file whole
    return false;
  }
  first_ = kEntries;
  last_ = 0;
  sync_.Mark(MaxTanPath());
  return true;
}

bool CustomerFiles::WriteWholeMaxTan() {
  std::string bytes;
  bytes.reserve(kFileBytes);
  for (const std::uint32_t v : maxTan_) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(v >> shift));
  }
  std::error_code error;
  if (!writeFileAtomically(MaxTanPath(), bytes, &error)) {
    lastError_ = error.message();
    return false;
  }
  whole_ = true;  // a new file: opened again for the next positioned write
  return true;
}

bool CustomerFiles::WriteMaxTanEntries() {
  if (fd_ < 0) fd_ = ::open(MaxTanPath().c_str(), O_WRONLY | O_CLOEXEC);
  if (fd_ < 0) {
    lastError_ = std::strerror(errno);
    return false;
  }
  std::uint8_t bytes[kFileBytes];
  const std::size_t count = (last_ - first_ + 1) * 4;
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<std::uint8_t>(maxTan_[first_ + i / 4] >> (8 * (i % 4)));
  }
  const ssize_t done = ::pwrite(fd_, bytes, count, static_cast<off_t>(first_ * 4));
  if (done != static_cast<ssize_t>(count)) {
    lastError_ = done < 0 ? std::strerror(errno) : "short write";
    return false;
  }
  return true;
}

DestinationLookup CustomerFiles::FindDestination(std::uint32_t number, double now) {
  if (!everLoaded_ || !loaded_ || now - loadedAt_ > kReloadDays) {
    loaded_ = destinations_.loadini(utf2uni((folder_ / kDestinationFile).string()));
    everLoaded_ = true;
    loadedAt_ = now;
  }
  DestinationLookup result;
  if (!loaded_) {
    destinations_.cleardata();
    return result;
  }
  result.loaded = true;
  for (int n = 0; n < kMaxSections; ++n) {
    const std::u16string section = u"Dest" + utf2uni(std::to_string(n));
    const int dest = destinations_.ReadInteger(section, u"dest", -1);
    if (dest == -1) break;
    if (static_cast<std::uint32_t>(dest) != number) continue;
    const std::string raw = destinations_.ReadRawString(section, u"name", "\x01");
    if (raw == "\x01") break;  // no name: the number stands for it
    result.found = true;
    result.name = uni2utf(decodeCG2(utf2uni(raw)));
    break;
  }
  return result;
}

}  // namespace vyr4
