/*
 * Tests the device record codec: status, slot and version records travel as hub frame payloads
 * made of only their first usedlen bytes. Frames are built with the *_record_frame writers, or by
 * hand with frame_of, and are split with take_hub_frame before decoding. Decoding checks the
 * message type, the format byte and the used length against both the payload and the record size.
 * On any failure it leaves the target record as it was.
 */
#include "lib/protocol/device_records.h"

#include <gtest/gtest.h>

#include <string>

namespace vyr4 {
namespace {

// Frames from this host carry the host flag in cltyp, which the first test reads back as 134.
constexpr HubSender kDeviceStateHost{.cltyp = cltype::kDeviceState, .is_server = true};

// Stamps a valid checksum, so each case below fails only on the envelope under test, never on the
// checksum.
vyr4csdatamsg frame_of(std::uint8_t msgtype, std::string payload) {
  vyr4csdatamsg m{.start = kHubStartByte, .msgtype = msgtype};
  m.datalen = static_cast<std::uint16_t>(payload.size());
  m.data = std::move(payload);
  stamp_checksum(m);
  return m;
}

// Each byte first holds its own index, so a byte copied to the wrong place or beyond the used
// length stands out; the header fields written afterwards overwrite their bytes.
vyr4xstatus_stuct patterned_status(std::uint16_t used) {
  vyr4xstatus_stuct r;
  for (std::size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = static_cast<std::uint8_t>(i);
  r.set_u8(kRecordOffsetFormat, kRecordFormat);
  r.set_u8(kRecordOffsetFlags, status_field::kFlagValid);
  r.set_usedlen(used);
  return r;
}

TEST(DeviceRecords, StatusTravelsAsItsUsedBytesAndChangesOnlyThose) {
  const vyr4xstatus_stuct sent = patterned_status(132);
  const std::string wire = status_record_frame(kDeviceStateHost, sent);
  vyr4csdatamsg msg;
  std::size_t size = 0;
  ASSERT_EQ(take_hub_frame(wire, kHubMaxConId, msg, size), HubFrameCheck::kComplete);
  EXPECT_EQ(msg.msgtype, hubmsg::kStatusRecord);
  EXPECT_EQ(msg.cltyp, 134);
  // Only the 132 used bytes go on the wire, not the whole record.
  ASSERT_EQ(msg.data.size(), 132u);

  vyr4xstatus_stuct received;
  // Bytes from 132 up must keep this 0xEE fill, showing that decoding writes only the used bytes.
  received.bytes.fill(0xEE);
  ASSERT_TRUE(decode_status_record(msg, received));
  for (std::size_t i = 0; i < received.bytes.size(); ++i) {
    EXPECT_EQ(received.bytes[i], i < 132 ? sent.bytes[i] : 0xEE) << i;
  }
}

TEST(DeviceRecords, SlotAndVersionUseTheirOwnTypes) {
  vyr4xslotinfo_stuct slot;
  slot.set_u8(kRecordOffsetFormat, kRecordFormat);
  slot.set_usedlen(slot_field::kUsedLength);
  slot.set_u32(slot_field::kCarriers + 4 * 31, 0xFF000000);
  slot.set_u16(slot_field::kAddress, 0x0203);
  vyr4csdatamsg msg;
  std::size_t size = 0;
  ASSERT_EQ(take_hub_frame(slot_record_frame(kDeviceStateHost, slot), 1000, msg, size),
            HubFrameCheck::kComplete);
  EXPECT_EQ(msg.msgtype, hubmsg::kSlotRecord);
  // The payload length follows the used length set for the slot above.
  EXPECT_EQ(msg.data.size(), 394u);
  vyr4xslotinfo_stuct back;
  ASSERT_TRUE(decode_slot_record(msg, back));
  EXPECT_EQ(back, slot);
  vyr4xstatus_stuct wrong_kind;
  // A slot frame has another message type, so the status decoder rejects it.
  EXPECT_FALSE(decode_status_record(msg, wrong_kind));

  vyr4xversion_stuct version;
  version.set_u8(kRecordOffsetFormat, kRecordFormat);
  version.set_usedlen(10);
  ASSERT_EQ(take_hub_frame(version_record_frame({}, version), 1000, msg, size),
            HubFrameCheck::kComplete);
  EXPECT_EQ(msg.msgtype, hubmsg::kVersionRecord);
  vyr4xversion_stuct version_back;
  EXPECT_TRUE(decode_version_record(msg, version_back));
  EXPECT_EQ(version_back, version);
}

TEST(DeviceRecords, DecoderRejectsBadEnvelopesAndLeavesRecordUntouched) {
  // Builds a payload of `size` bytes of 0x5A, with the format in byte 0 and the used length
  // little-endian in bytes 2 and 3, e.g. 257 as 0x01, 0x01; sizes of 3 or less get no length.
  auto payload = [](std::uint8_t format, std::uint16_t used, std::size_t size) {
    std::string p(size, '\x5A');
    if (size > 0) p[0] = static_cast<char>(format);
    if (size > 3) {
      p[2] = static_cast<char>(used & 0xFF);
      p[3] = static_cast<char>(used >> 8);
    }
    return p;
  };
  struct Case {
    const char* what;
    vyr4csdatamsg msg;
  };
  // Type 7 is the status type, as the accepted cases below show. Each case breaks one rule: a
  // 4-byte payload, a format other than 1, another type, or a used length under 4, over the
  // payload, over the 256-byte record, or 65535.
  const Case cases[] = {
      {"4-byte payload", frame_of(7, payload(1, 4, 4))},
      {"format 2", frame_of(7, payload(2, 10, 10))},
      {"wrong type", frame_of(9, payload(1, 10, 10))},
      {"used length below header", frame_of(7, payload(1, 3, 10))},
      {"used length beyond payload", frame_of(7, payload(1, 11, 10))},
      {"used length beyond record", frame_of(7, payload(1, 257, 300))},
      {"used length 65535", frame_of(7, payload(1, 0xFFFF, 20))},
  };
  for (const Case& c : cases) {
    vyr4xstatus_stuct record = patterned_status(200);
    const vyr4xstatus_stuct before = record;
    EXPECT_FALSE(decode_status_record(c.msg, record)) << c.what;
    EXPECT_EQ(record, before) << c.what;
  }
  // The edges that are accepted: used length 4 and exactly the record size.
  vyr4xstatus_stuct record;
  // Used length 4 covers only the header, yet with a 5-byte payload it is accepted.
  EXPECT_TRUE(decode_status_record(frame_of(7, payload(1, 4, 5)), record));
  EXPECT_EQ(record.usedlen(), 4);
  // With used length 256, a 300-byte payload fills the whole record, last byte included, and is
  // accepted even though the payload is longer.
  EXPECT_TRUE(decode_status_record(frame_of(7, payload(1, 256, 300)), record));
  EXPECT_EQ(record.bytes[255], 0x5A);
}

TEST(DeviceRecords, EncoderClampsUsedLengthToRecordSize) {
  // A used length of 1000 exceeds the 256-byte record, so the payload is cut to 256 bytes.
  vyr4xstatus_stuct r = patterned_status(1000);
  EXPECT_EQ(record_payload(r.bytes).size(), 256u);
  r.set_usedlen(0);
  EXPECT_EQ(record_payload(r.bytes), "");
  // Zero used length and a default record both give an empty payload.
  EXPECT_EQ(record_payload({}), "");
}

}  // namespace
}  // namespace vyr4
