/*
 * Dispatches one client text by the name of its first entry. A refresh request is recognised up
 * front. Upload messages drive the config's per-connection upload state along with the time.
 * Checksum, size and chunk requests put replies into the connection's slot. Only a refresh or an
 * upload end yields an outcome other than kNone.
 */
#include "server/services/shiftlead/slc_command.h"

#include <cstdio>

#include "lib/text/convert.h"
#include "lib/text/params.h"
#include "server/can/devstate/refresh_request.h"

namespace vyr4 {
namespace {

struct Pair {
  std::string name;
  std::string value;
};

Pair PairAt(std::string_view text, int n) {
  Pair pair{decodeparraw(text, n), {}};
  pair.value = decodevalraw(pair.name);
  return pair;
}

std::uint32_t Number(const std::string& value, std::int32_t def) {
  // The signed default is converted as well: -1 becomes 0xFFFFFFFF, and so does any negative
  // number read from text.
  return static_cast<std::uint32_t>(StrToIntDef(value, def));
}

std::string Hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// "SLCgetdata=1;start=S;count=C;": the chunk when it lies within the served bytes.
void ChunkRequest(const ShiftLeadConfig& config, SlcReplies& replies, std::uint16_t conid,
                  std::string_view text) {
  const Pair start = PairAt(text, 1);
  const Pair count = PairAt(text, 2);
  if (start.name != "start" || count.name != "count") return;
  const std::uint32_t s = Number(start.value, 0);
  const std::uint32_t c = Number(count.value, 0);
  // Example: with 1000 bytes served, start 900 and count 200 pass, and SlcChunkReply sends the 100
  // bytes that exist under a header still saying count 200.
  if (s >= config.size() || c > config.size() || c > kSlcMaxChunk) return;
  replies.Put(conid, SlcChunkReply(config.served(), s, c));
}

}  // namespace

std::string SlcChunkReply(std::string_view served, std::uint32_t start, std::uint32_t count) {
  std::string reply =
      "SLCdatatstart=0x" + Hex8(start) + ";SLCdatacount=0x" + Hex8(count) + ";SLCdata=";
  if (start < served.size()) reply += served.substr(start, count);
  reply += ';';
  return reply;
}

SlcOutcome HandleSlcCommand(ShiftLeadConfig& config, SlcReplies& replies, std::uint16_t conid,
                            std::string_view text, const std::filesystem::path& file,
                            std::uint32_t now) {
  // Texts starting "cmd" are handled before the connection check, so any connection number can ask
  // for a refresh.
  if (text.substr(0, 3) == "cmd")
    return IsRefreshAllRequest(text) ? SlcOutcome::kRefresh : SlcOutcome::kNone;
  if (conid >= SlcReplies::kConnections) return SlcOutcome::kNone;
  const Pair first = PairAt(text, 0);
  if (first.name == "SLCDataStart") {
    config.StartUpload(conid, Number(first.value, 0), now);
  } else if (first.name == "SLCDataPos") {
    // A part needs a second entry named SLCData and at least one character between the fixed head
    // and the last character; otherwise StorePart gets position 0 and no data.
    if (PairAt(text, 1).name != "SLCData" || text.size() <= kSlcPartHead + 1) {
      config.StorePart(conid, 0, {}, now);  // heard from, nothing stored
    } else {
      // The data runs from character 30 up to the last character, which is dropped as the closing
      // ';'; an unreadable position becomes 0xFFFFFFFF through the -1 default.
      config.StorePart(conid, Number(first.value, -1),
                       text.substr(kSlcPartHead, text.size() - kSlcPartHead - 1), now);
    }
  } else if (first.name == "SLCDataEnd") {
    switch (config.EndUpload(conid, Number(first.value, 0), file, now)) {
      case ShiftLeadConfig::EndResult::kWritten:
        return SlcOutcome::kUploadWritten;
      case ShiftLeadConfig::EndResult::kWriteFailed:
        return SlcOutcome::kUploadFailed;
      case ShiftLeadConfig::EndResult::kIgnored:
      case ShiftLeadConfig::EndResult::kMismatch:
        break;
    }
  } else if (first.name == "SLCchecksum") {
    if (!replies.pending(conid))
      replies.Put(conid, "SLCchecksum=" + std::to_string(config.checksum()) + ";");
  } else if (first.name == "SLCdatasize") {
    if (!replies.pending(conid))
      replies.Put(conid, "SLCdatasize=" + std::to_string(config.size()) + ";");
  } else if (first.name == "SLCgetdata" && first.value == "1") {
    ChunkRequest(config, replies, conid, text);
  }
  return SlcOutcome::kNone;
}

}  // namespace vyr4
