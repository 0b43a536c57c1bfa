#include "lib/users/workstation_id.h"

#include <cstdio>
#include <random>

#include "lib/text/convert.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/bounded_read.h"

namespace vyr4 {

namespace {

constexpr std::uint64_t kIdMask = 0x7FFFFFFFu;

std::uint64_t foldToId(std::uint64_t hash) {
  const std::uint64_t id = (hash ^ (hash >> 31) ^ (hash >> 62)) & kIdMask;
  return id == 0 ? 1 : id;
}

// The first line of a small text file without surrounding blanks; "" when unreadable or larger
// than any such file can be.
std::string firstLine(const std::filesystem::path& file) {
  constexpr std::uintmax_t kMaxSize = 4096;
  std::string bytes;
  if (readFileBounded(file, kMaxSize, bytes) != ReadStatus::kOk) return {};
  const std::string line = bytes.substr(0, bytes.find('\n'));
  const auto first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

}  // namespace

std::uint64_t workstationIdFromMachineId(std::string_view machineId) {
  if (machineId.empty()) return 0;
  // FNV-1a over a fixed prefix and the machine id.
  std::uint64_t hash = 0xCBF29CE484222325u;
  const auto mix = [&hash](std::string_view text) {
    for (const char c : text) {
      hash ^= static_cast<std::uint8_t>(c);
      hash *= 0x100000001B3u;
    }
  };
  mix("Vyr4 workstation/");
  mix(machineId);
  return foldToId(hash);
}

std::uint64_t workstationId(const std::filesystem::path& machineIdFile,
                            const std::filesystem::path& storedIdFile) {
  if (const std::uint64_t id = workstationIdFromMachineId(firstLine(machineIdFile))) return id;
  const std::uint64_t stored = hextoint64_def(firstLine(storedIdFile), 0);
  if (stored != 0 && stored <= kIdMask) return stored;
  std::random_device random;
  const std::uint64_t id = foldToId((std::uint64_t{random()} << 32) | random());
  // Not stored (read-only folder): the identifier holds for this run only.
  (void)writeFileAtomically(storedIdFile, workstationIdText(id) + "\r\n");
  return id;
}

std::string workstationIdText(std::uint64_t id) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(id));
  return text;
}

}  // namespace vyr4
