// The shift-lead clients' text protocol (type 3 from kind 11), as the shift-lead service
// handles one text of one connection: the refresh request for the device-state service, the
// upload messages and the requests for the served file's checksum, size and chunks.
//
// Numbers are read with the system's integer rule (decimal, or hexadecimal after "0x" or "$";
// the given default when unreadable) and then taken as unsigned 32-bit values. Replies are
// placed in the connection's reply slot; a checksum or size request is dropped while a reply
// for that connection still waits, a chunk request replaces it.
//
// Free functions over the caller's state; the caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "server/services/shiftlead/slc_config.h"
#include "server/services/shiftlead/slc_replies.h"

namespace vyr4 {

inline constexpr std::uint32_t kSlcMaxChunk = 16384;
// "SLCDataPos=" + 10 characters of position + ";SLCData=": the head before a part's data.
inline constexpr std::size_t kSlcPartHead = 30;

enum class SlcOutcome {
  kNone,
  kRefresh,        // the text is a refresh-all request for the device-state service
  kUploadWritten,  // an upload was written to the file and is served now
  kUploadFailed,   // a whole upload could not be written: it waits for the client's retry
};

// One text of connection `conid`; `file` is where an upload is written.
SlcOutcome HandleSlcCommand(ShiftLeadConfig& config, SlcReplies& replies, std::uint16_t conid,
                            std::string_view text, const std::filesystem::path& file,
                            std::uint32_t now);

// The chunk reply for `count` served bytes from `start`: "SLCdatatstart=0x........;
// SLCdatacount=0x........;SLCdata=" + the bytes that exist + ";".
std::string SlcChunkReply(std::string_view served, std::uint32_t start, std::uint32_t count);

}  // namespace vyr4
