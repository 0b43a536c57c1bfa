// The hub frame `vyr4csdatamsg`: the 8-byte header, the checksum, message and client types,
// and the writer and reader of the wire form. Every program talks to every other through the
// hub in these frames; frames follow each other directly on the TCP stream.
//
// Wire form (little-endian, packed):
//   0 start (0x01)   1 checksum   2-3 conid   4 msgtype   5 cltyp   6-7 datalen   8.. data
//
// Free functions and plain records without state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vyr4 {

// --- header layout ------------------------------------------------------------------------
inline constexpr std::size_t kHubHeaderSize = 8;
inline constexpr std::size_t kHubOffsetStart = 0;
inline constexpr std::size_t kHubOffsetChecksum = 1;
inline constexpr std::size_t kHubOffsetConId = 2;
inline constexpr std::size_t kHubOffsetMsgType = 4;
inline constexpr std::size_t kHubOffsetClTyp = 5;
inline constexpr std::size_t kHubOffsetDataLen = 6;

inline constexpr std::uint8_t kHubStartByte = 0x01;
inline constexpr std::uint8_t kHubMaxMsgType = 14;
// Highest connection number a writer puts into `conid` and the client component accepts.
inline constexpr std::uint16_t kHubMaxConId = 1000;
// A payload's length must fit the u16 length field.
inline constexpr std::size_t kHubMaxPayload = 65535;

// --- message types (`msgtype`) --------------------------------------------------------------
namespace hubmsg {
inline constexpr std::uint8_t kIdentify = 1;
inline constexpr std::uint8_t kHostMissing = 2;
inline constexpr std::uint8_t kText = 3;
// Connection ends, between the hub and a host that asked to be told of them (no payload):
// from the host with number 0 "tell me", with number n "I have let go of n"; from the hub
// with number n "connection n has ended". Nobody else sends or receives it.
inline constexpr std::uint8_t kEndNotice = 4;
inline constexpr std::uint8_t kCan = 5;
inline constexpr std::uint8_t kSubscribe = 6;
inline constexpr std::uint8_t kStatusRecord = 7;
inline constexpr std::uint8_t kVersionRecord = 8;
inline constexpr std::uint8_t kSlotRecord = 9;
inline constexpr std::uint8_t kLogin = 10;
inline constexpr std::uint8_t kSettings = 11;
inline constexpr std::uint8_t kDeviceStateRequest = 12;
inline constexpr std::uint8_t kStatusCommand = 13;
inline constexpr std::uint8_t kCommonData = 14;
}  // namespace hubmsg

// --- client types (`cltyp` without the host bit) ---------------------------------------------
inline constexpr std::uint8_t kHostBit = 0x80;
// Not a client type: the hub's mark of a connection that has not identified yet, and the
// sender type of its identify request.
inline constexpr std::uint8_t kUnidentifiedClient = 254;

namespace cltype {
inline constexpr std::uint8_t kNone = 0;
inline constexpr std::uint8_t kOperatorClient = 1;
inline constexpr std::uint8_t kHubCan = 2;  // the hub forwarding CAN frames (sent as 130)
inline constexpr std::uint8_t kProgramming = 3;
inline constexpr std::uint8_t kHistory = 4;
inline constexpr std::uint8_t kSystemState = 5;
inline constexpr std::uint8_t kDeviceState = 6;
inline constexpr std::uint8_t kGraphics = 7;
inline constexpr std::uint8_t kEthernetLinks = 8;
inline constexpr std::uint8_t kCarrierManagement = 9;
inline constexpr std::uint8_t kFirmwareUpdater = 10;
inline constexpr std::uint8_t kShiftLead = 11;
inline constexpr std::uint8_t kCanViewer = 12;
inline constexpr std::uint8_t kOvanoFrontend = 13;
inline constexpr std::uint8_t kOvanoSettings = 14;
inline constexpr std::uint8_t kGatewayFrontend = 15;
inline constexpr std::uint8_t kArrivalDeparture = 17;
inline constexpr std::uint8_t kUsers = 20;
inline constexpr std::uint8_t kDeskApp = 22;
inline constexpr std::uint8_t kZarnViewer = 23;
inline constexpr std::uint8_t kQuvApp = 24;
inline constexpr std::uint8_t kAlarmManager = 25;
inline constexpr std::uint8_t kHumanResources = 26;
inline constexpr std::uint8_t kHardwareVersion = 27;
inline constexpr std::uint8_t kScan = 28;
inline constexpr std::uint8_t kScheduler = 29;
inline constexpr std::uint8_t kExample = 30;
inline constexpr std::uint8_t kCommonData = 31;
}  // namespace cltype

// Display name of a client-type byte, with " - Host" appended when bit 7 is set; a type
// without a name gives "not defined".
std::u16string clienttypstring(std::uint8_t cltyp);
// The name alone, for the type without the host bit (ASCII).
std::string_view client_type_name(std::uint8_t kind);

// --- the frame record -----------------------------------------------------------------------
// The in-memory form of one frame: the header fields in wire order, then the payload.
struct vyr4csdatamsg {
  std::uint8_t start = kHubStartByte;
  std::uint8_t checksum = 0;
  std::uint16_t conid = 0;
  std::uint8_t msgtype = 0;
  std::uint8_t cltyp = 0;
  std::uint16_t datalen = 0;
  std::string data{};

  bool operator==(const vyr4csdatamsg&) const = default;
};

// XOR of header bytes 2 to 7 (as held in the record) and of every byte of `data`.
std::uint8_t csmsgchecksum(const vyr4csdatamsg& msg);
// XOR of `bytes` folded into `acc`; for checksums over pieces (a wrapping ring).
std::uint8_t xor_bytes(std::uint8_t acc, std::string_view bytes);

// --- writing --------------------------------------------------------------------------------
// What a writer puts into the header about itself (the client component's ClTyp, IsServer
// and ConID).
struct HubSender {
  int cltyp = 0;            // own client type; its low 8 bits are written
  bool is_server = false;   // the host of its kind: bit 7 and the connection number written
  std::uint16_t conid = 0;  // connection addressed by a host; above kHubMaxConId 0 is written
};

// Appends the wire form of a frame of `msgtype` around `payload`. Refuses (false, `out`
// unchanged) a payload over kHubMaxPayload bytes: its length would not fit the header.
[[nodiscard]] bool append_hub_frame(std::string& out, const HubSender& sender, std::uint8_t msgtype,
                                    std::string_view payload);
// The wire form of one frame; "" when the payload is refused.
std::string hub_frame(const HubSender& sender, std::uint8_t msgtype, std::string_view payload);
// The 8-byte answer to the hub's identify request: type 1, conid 0, the sender's type.
std::string identify_answer(const HubSender& sender);

// Appends a record's fields as they stand (checksum included, see stamp_checksum). Refuses
// (false, `out` unchanged) a record whose datalen differs from its data's length or whose data
// is longer than kHubMaxPayload.
[[nodiscard]] bool append_hub_frame(std::string& out, const vyr4csdatamsg& msg);
// Sets the record's checksum from its header and data.
void stamp_checksum(vyr4csdatamsg& msg);

// --- reading --------------------------------------------------------------------------------
enum class HubFrameCheck {
  kComplete,     // a whole frame that passed every check
  kIncomplete,   // not all bytes of the header or the payload are there yet
  kBadStart,     // byte 0 is not 0x01
  kBadMsgType,   // msgtype above 14
  kBadConId,     // conid above the receiver's limit
  kBadChecksum,  // the checksum does not match byte 1
};

// The header fields of 8 wire bytes (data left empty). `header` holds at least 8 bytes.
vyr4csdatamsg read_hub_header(std::string_view header);

// Examines the frame at the start of `bytes` in this order: start byte, 8 header bytes
// present, msgtype <= 14, conid <= max_conid, all payload bytes present, checksum. On
// kComplete `msg` holds the frame and `frame_size` its length on the wire; otherwise both are
// left as they were. Which message types a receiver accepts is the receiver's decision.
HubFrameCheck take_hub_frame(std::string_view bytes, std::uint16_t max_conid, vyr4csdatamsg& msg,
                             std::size_t& frame_size);

}  // namespace vyr4
