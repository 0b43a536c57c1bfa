/*
 * Builds and parses the hub's frames, each an 8-byte header followed by the payload. A writer
 * either derives the header from a HubSender, with put_frame computing the checksum, or copies a
 * vyr4csdatamsg as it stands, so a record's checksum only matches if stamp_checksum ran after its
 * last change. take_hub_frame examines the frame at the front of a receive buffer through
 * read_hub_header and csmsgchecksum; on kComplete, frame_size tells how many bytes it used. The
 * checksum is one XOR over header bytes 2 to 7 and the payload, computed in two steps:
 * header_checksum over the fields, then xor_bytes over the data. Client-type names come from a
 * table built at compile time.
 */
#include "lib/protocol/hub_frame.h"

#include <array>

namespace vyr4 {
namespace {

// Display names by client type; "" for types without a name (2 and the unassigned ones).
constexpr std::array<std::string_view, 32> kClientTypeNames = [] {
  // Indexed by the client type without the host bit; the 32 entries cover types 0 to 31, and every
  // type not assigned below stays an empty view.
  std::array<std::string_view, 32> n{};
  n[cltype::kNone] = "none";
  n[cltype::kOperatorClient] = "Kelvo";
  n[cltype::kProgramming] = "Programming";
  n[cltype::kHistory] = "History";
  n[cltype::kSystemState] = "System State";
  n[cltype::kDeviceState] = "Device State";
  n[cltype::kGraphics] = "Graphics";
  n[cltype::kEthernetLinks] = "Ethernet Links";
  n[cltype::kCarrierManagement] = "Carrier Management";
  n[cltype::kFirmwareUpdater] = "Firmware Updater";
  n[cltype::kShiftLead] = "Shift Lead";
  n[cltype::kCanViewer] = "Dax";
  n[cltype::kOvanoFrontend] = "Ovano Frontend";
  n[cltype::kOvanoSettings] = "Ovano Settings";
  n[cltype::kGatewayFrontend] = "Sorel Frontend";
  n[cltype::kArrivalDeparture] = "Arrival Departure";
  n[cltype::kUsers] = "Users";
  n[cltype::kDeskApp] = "Desk App";
  n[cltype::kZarnViewer] = "Zarn Viewer";
  n[cltype::kQuvApp] = "Quv App";
  n[cltype::kAlarmManager] = "Alarm Manager";
  n[cltype::kHumanResources] = "Human Resources";
  n[cltype::kHardwareVersion] = "Hardware Version";
  n[cltype::kScan] = "Scan";
  n[cltype::kScheduler] = "Scheduler";
  n[cltype::kExample] = "Example";
  n[cltype::kCommonData] = "Common Data";
  return n;
}();

// Little-endian, as the wire form requires: 0x1234 appends 0x34, then 0x12.
void put_u16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

// Reads the byte as unsigned, because char may be signed and a negative value would set high bits
// in u16_at's OR.
std::uint8_t byte_at(std::string_view s, std::size_t i) {
  return static_cast<std::uint8_t>(s[i]);
}

// The caller guarantees that i + 1 lies inside s; take_hub_frame checks for 8 bytes before calling
// read_hub_header.
std::uint16_t u16_at(std::string_view s, std::size_t i) {
  return static_cast<std::uint16_t>(byte_at(s, i) | (byte_at(s, i + 1) << 8));
}

// XOR of the six header bytes after the checksum byte, taken from the fields. Example: identify
// answer of a server of type 1, where conid 0, msgtype 1, cltyp 0x81 and datalen 0 give 0x01 ^
// 0x81 = 0x80.
std::uint8_t header_checksum(const vyr4csdatamsg& m) {
  return static_cast<std::uint8_t>((m.conid & 0xFF) ^ (m.conid >> 8) ^ m.msgtype ^ m.cltyp ^
                                   (m.datalen & 0xFF) ^ (m.datalen >> 8));
}

// Writes header fields as given, computing the checksum over header and payload.
void put_frame(std::string& out, std::uint16_t conid, std::uint8_t msgtype, std::uint8_t cltyp,
               std::string_view payload) {
  // A temporary record that only feeds header_checksum; its data stays empty, so the payload is
  // folded in separately by xor_bytes.
  vyr4csdatamsg header;
  header.conid = conid;
  header.msgtype = msgtype;
  header.cltyp = cltyp;
  // Both callers keep the payload within kHubMaxPayload (identify_answer passes none), so this
  // cast does not wrap.
  header.datalen = static_cast<std::uint16_t>(payload.size());
  out.reserve(out.size() + kHubHeaderSize + payload.size());
  // Example: identify_answer for a server of type 1 writes 01 80 00 00 01 81 00 00.
  out += static_cast<char>(kHubStartByte);
  out += static_cast<char>(xor_bytes(header_checksum(header), payload));
  put_u16(out, conid);
  out += static_cast<char>(msgtype);
  out += static_cast<char>(cltyp);
  put_u16(out, header.datalen);
  out.append(payload);
}

// Only the low 8 bits of the int type are kept; a server adds bit 7, so type 1 goes out as 0x81
// from a host and as 0x01 from a client.
std::uint8_t sender_cltyp(const HubSender& s) {
  const auto low = static_cast<std::uint8_t>(s.cltyp & 0xFF);
  return s.is_server ? static_cast<std::uint8_t>(low | kHostBit) : low;
}

// A non-server always writes 0, whatever its conid field holds.
std::uint16_t sender_conid(const HubSender& s) {
  return (s.is_server && s.conid <= kHubMaxConId) ? s.conid : 0;
}

}  // namespace

std::string_view client_type_name(std::uint8_t kind) {
  // Both tests are needed: types 32 to 255 lie outside the table, and type 2 and gaps such as 16
  // are empty entries.
  if (kind < kClientTypeNames.size() && !kClientTypeNames[kind].empty()) {
    return kClientTypeNames[kind];
  }
  return "not defined";
}

std::u16string clienttypstring(std::uint8_t cltyp) {
  // Bit 7 is masked off for the lookup and then shown as the suffix, so 0x82 gives "not defined -
  // Host". Each byte of the ASCII name becomes one UTF-16 unit.
  std::string name(client_type_name(static_cast<std::uint8_t>(cltyp & 0x7F)));
  if (cltyp & kHostBit) name += " - Host";
  return std::u16string(name.begin(), name.end());
}

// A nonzero acc lets a checksum continue across pieces; an empty range returns acc unchanged.
std::uint8_t xor_bytes(std::uint8_t acc, std::string_view bytes) {
  for (const char c : bytes) acc ^= static_cast<std::uint8_t>(c);
  return acc;
}

// Uses the datalen field rather than data.size(), so even a record where the two differ gets a
// value; the record overload of append_hub_frame refuses such a record.
std::uint8_t csmsgchecksum(const vyr4csdatamsg& msg) {
  return xor_bytes(header_checksum(msg), msg.data);
}

void stamp_checksum(vyr4csdatamsg& msg) {
  msg.checksum = csmsgchecksum(msg);
}

bool append_hub_frame(std::string& out, const HubSender& sender, std::uint8_t msgtype,
                      std::string_view payload) {
  // The check runs before anything is appended, which is what leaves out untouched on refusal.
  if (payload.size() > kHubMaxPayload) return false;
  put_frame(out, sender_conid(sender), msgtype, sender_cltyp(sender), payload);
  return true;
}

std::string hub_frame(const HubSender& sender, std::uint8_t msgtype, std::string_view payload) {
  std::string out;
  // An empty result can only mean refusal, because a written frame has at least the 8 header
  // bytes.
  if (!append_hub_frame(out, sender, msgtype, payload)) return {};
  return out;
}

std::string identify_answer(const HubSender& sender) {
  std::string out;
  // Always conid 0 and no payload, even for a server with a connection number; the type byte still
  // carries the host bit.
  put_frame(out, 0, hubmsg::kIdentify, sender_cltyp(sender), {});
  return out;
}

bool append_hub_frame(std::string& out, const vyr4csdatamsg& msg) {
  // Both tests run before writing. Start and checksum bytes are copied unchecked, so a record goes
  // out exactly as held.
  if (msg.data.size() > kHubMaxPayload || msg.data.size() != msg.datalen) return false;
  out.reserve(out.size() + kHubHeaderSize + msg.data.size());
  out += static_cast<char>(msg.start);
  out += static_cast<char>(msg.checksum);
  put_u16(out, msg.conid);
  out += static_cast<char>(msg.msgtype);
  out += static_cast<char>(msg.cltyp);
  put_u16(out, msg.datalen);
  out += msg.data;
  return true;
}

vyr4csdatamsg read_hub_header(std::string_view header) {
  vyr4csdatamsg m;
  m.start = byte_at(header, kHubOffsetStart);
  m.checksum = byte_at(header, kHubOffsetChecksum);
  m.conid = u16_at(header, kHubOffsetConId);
  m.msgtype = byte_at(header, kHubOffsetMsgType);
  m.cltyp = byte_at(header, kHubOffsetClTyp);
  m.datalen = u16_at(header, kHubOffsetDataLen);
  return m;
}

HubFrameCheck take_hub_frame(std::string_view bytes, std::uint16_t max_conid, vyr4csdatamsg& msg,
                             std::size_t& frame_size) {
  if (bytes.empty()) return HubFrameCheck::kIncomplete;
  // The start byte is tested before the header length, so a wrong first byte is reported as soon
  // as one byte has arrived.
  if (byte_at(bytes, 0) != kHubStartByte) return HubFrameCheck::kBadStart;
  if (bytes.size() < kHubHeaderSize) return HubFrameCheck::kIncomplete;
  vyr4csdatamsg m = read_hub_header(bytes);
  // msgtype and conid are judged from the header alone, so a bad frame is rejected without waiting
  // for up to 65535 payload bytes.
  if (m.msgtype > kHubMaxMsgType) return HubFrameCheck::kBadMsgType;
  if (m.conid > max_conid) return HubFrameCheck::kBadConId;
  // datalen is at most 65535, so size is at most 65543.
  const std::size_t size = kHubHeaderSize + m.datalen;
  if (bytes.size() < size) return HubFrameCheck::kIncomplete;
  m.data.assign(bytes.substr(kHubHeaderSize, m.datalen));
  // The checksum is computed over the payload just copied, together with the header fields read
  // above.
  if (csmsgchecksum(m) != m.checksum) return HubFrameCheck::kBadChecksum;
  msg = std::move(m);
  frame_size = size;
  return HubFrameCheck::kComplete;
}

}  // namespace vyr4
