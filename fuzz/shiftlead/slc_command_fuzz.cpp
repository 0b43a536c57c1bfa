// Shift-lead clients' command sequences, uploads included, into the shift-lead protocol with
// its served file, one upload and the reply slots; the clock moves between commands.
//
// Input: records of a 2-byte connection number (little-endian, any value), one byte of clock
// advance (x 10 ms), a 2-byte length and that many bytes of text; the rest of the input is the
// last text. After each command up to two replies are taken. Checks: nothing crashes; the
// served size and checksum always agree with the served bytes, which are 1..4,194,304 bytes
// once anything is served; every reply goes to a connection 1..999 and fits one hub frame.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "lib/protocol/hub_frame.h"
#include "lib/text/crc16.h"
#include "server/services/shiftlead/slc_command.h"

namespace {

using namespace vyr4;

const std::filesystem::path& ConfigFile() {
  struct Folder {
    Folder() {
      std::string pattern = (std::filesystem::temp_directory_path() / "slc_fuzz.XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) std::abort();
      path = pattern;
      file = path / kShiftLeadConfigFile;
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
    std::filesystem::path file;
  };
  static const Folder folder;
  return folder.file;
}

void CheckServed(const ShiftLeadConfig& config) {
  if (config.size() != config.served().size()) std::abort();
  if (config.checksum() != CRC16_CCITT_KERMIT(config.served())) std::abort();
  if (config.size() > ShiftLeadConfig::kMaxSize) std::abort();
}

void CheckReply(std::uint16_t conid, const std::string& text) {
  if (conid == 0 || conid >= SlcReplies::kConnections) std::abort();
  std::string frame;
  if (!append_hub_frame(frame, HubSender{11, true, conid}, hubmsg::kText, text)) std::abort();
  vyr4csdatamsg msg;
  std::size_t size = 0;
  if (take_hub_frame(frame, kHubMaxConId, msg, size) != HubFrameCheck::kComplete ||
      size != frame.size() || msg.data != text)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ShiftLeadConfig config;
  SlcReplies replies;
  std::uint32_t now = 1000;
  std::error_code ignored;
  std::filesystem::remove(ConfigFile(), ignored);
  std::size_t at = 0;
  while (at < size) {
    std::uint16_t conid = 1;
    std::size_t length = size - at;
    std::size_t start = at;
    if (size - at >= 5) {
      conid = static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
      now += data[at + 2] * 10u;
      length = std::min<std::size_t>(data[at + 3] | data[at + 4] << 8, size - at - 5);
      start = at + 5;
    }
    const std::string text(reinterpret_cast<const char*>(data + start), length);
    at = start + length;
    (void)HandleSlcCommand(config, replies, conid, text, ConfigFile(), now);
    (void)config.ExpireUpload(now);
    CheckServed(config);
    for (int i = 0; i < 2; ++i) {
      if (auto reply = replies.TakeNext()) CheckReply(reply->first, reply->second);
    }
  }
  // A written upload is what a restart serves.
  if (config.size() > 0) {
    ShiftLeadConfig reloaded;
    if (!reloaded.Load(ConfigFile()) || reloaded.served() != config.served()) std::abort();
  }
  return 0;
}
