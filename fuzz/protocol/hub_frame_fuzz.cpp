// Feeds arbitrary bytes to the hub frame reader and the record decoders, as a TCP stream from
// a peer would. Every frame taken must re-encode to the bytes it was read from, and a record
// decoder may only change the bytes the used length covers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/protocol/device_records.h"
#include "lib/protocol/hub_frame.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

template <typename Record>
void decode_into(const vyr4::vyr4csdatamsg& msg,
                 bool (*decode)(const vyr4::vyr4csdatamsg&, Record&)) {
  Record record;
  record.bytes.fill(0xA5);
  const Record before = record;
  if (!decode(msg, record)) {
    check(record == before);
    return;
  }
  const std::size_t used = record.usedlen();
  check(used >= vyr4::kRecordHeaderSize && used <= msg.data.size() && used <= Record::kSize);
  for (std::size_t i = 0; i < Record::kSize; ++i) {
    const auto expected = i < used ? static_cast<std::uint8_t>(msg.data[i]) : before.bytes[i];
    check(record.bytes[i] == expected);
  }
  // What was decoded travels again as the same bytes.
  check(vyr4::record_payload(record.bytes) == msg.data.substr(0, used));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view stream(reinterpret_cast<const char*>(data), size);
  while (!stream.empty()) {
    vyr4::vyr4csdatamsg msg;
    std::size_t frame_size = 0;
    const auto result = vyr4::take_hub_frame(stream, vyr4::kHubMaxConId, msg, frame_size);
    if (result == vyr4::HubFrameCheck::kIncomplete) break;
    if (result != vyr4::HubFrameCheck::kComplete) {
      stream.remove_prefix(1);  // look for the next frame further on
      continue;
    }
    check(frame_size == vyr4::kHubHeaderSize + msg.data.size() && frame_size <= stream.size());
    check(vyr4::csmsgchecksum(msg) == msg.checksum);
    std::string again;
    check(vyr4::append_hub_frame(again, msg));
    check(again == stream.substr(0, frame_size));
    (void)vyr4::clienttypstring(msg.cltyp);

    decode_into<vyr4::vyr4xstatus_stuct>(msg, vyr4::decode_status_record);
    decode_into<vyr4::vyr4xversion_stuct>(msg, vyr4::decode_version_record);
    decode_into<vyr4::vyr4xslotinfo_stuct>(msg, vyr4::decode_slot_record);

    // A frame written around the same payload reads back whole.
    const vyr4::HubSender sender{
        .cltyp = msg.cltyp, .is_server = (msg.cltyp & 0x80) != 0, .conid = msg.conid};
    const std::string written = vyr4::hub_frame(sender, msg.msgtype, msg.data);
    vyr4::vyr4csdatamsg back;
    std::size_t back_size = 0;
    check(vyr4::take_hub_frame(written, vyr4::kHubMaxConId, back, back_size) ==
          vyr4::HubFrameCheck::kComplete);
    check(back.data == msg.data && back_size == written.size());

    stream.remove_prefix(frame_size);
  }
  return 0;
}
