#include "server/can/gateway/customer_files.h"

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
}  // namespace

void CustomerFiles::SetFolder(const std::filesystem::path& customerDir) {
  if (customerDir == folder_) return;
  folder_ = customerDir;
  everLoaded_ = false;
  loaded_ = false;
  destinations_.cleardata();
}

GatewayFiles::TanTable CustomerFiles::LoadMaxTan() {
  TanTable table{};  // a short or missing file leaves the rest 0
  std::ifstream in(folder_ / kMaxTanFile, std::ios::binary);
  if (!in) return table;
  std::string bytes(table.size() * 4, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The bytes read lie over the table as they are: a cut last entry keeps its low bytes.
  const auto got = static_cast<std::size_t>(in.gcount());
  for (std::size_t i = 0; i < got; ++i) {
    table[i / 4] |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i]))
                    << (8 * (i % 4));
  }
  return table;
}

bool CustomerFiles::SaveMaxTan(const TanTable& table) {
  std::string bytes;
  bytes.reserve(table.size() * 4);
  for (const std::uint32_t v : table) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(v >> shift));
  }
  return writeFileAtomically(folder_ / kMaxTanFile, bytes);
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
