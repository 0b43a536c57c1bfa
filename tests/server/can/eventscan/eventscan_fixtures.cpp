/*
 * Builds the fixtures the event scanner tests share: a unique temporary customer folder, CAN
 * frames appended to its hourly recordings, events written through the history store's writer, and
 * the history file read back. recordBlock and recordTag fill a frame byte by byte, set its
 * checksum last, and hand it to recordFrame, which appends it and returns where it began. A test
 * records blocks first, then writes events that carry those returned offsets. recordCount and
 * historySound read JobHist40.kvd directly, in kTransportSize slices, without going through the
 * store.
 */
#include "eventscan_fixtures.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "lib/can/recording_format.h"
#include "lib/time/datetime.h"

namespace vyr4::eventscan_test {

namespace fs = std::filesystem;

double at(int year, int month, int day, int hour, int minute, int second) {
  return *encodeDateTime({year, month, day, hour, minute, second, 0});
}

double later(int seconds) {
  // A day is 1.0, so seconds count as fractions of 86400: later(3600) is 15:00 on the same day.
  return at(2024, 3, 5, 14) + seconds / 86400.0;
}

Folder::Folder() {
  std::string pattern = (fs::temp_directory_path() / "eventscan_test_XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the created directory's name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

Folder::~Folder() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

std::uint32_t Folder::recordFrame(const canmsg40_stuct& frame,
                                  std::optional<double> fileHour) const {
  const fs::path file = path_ / "CAN-Data" / candbname(fileHour.value_or(frame.rxtime()));
  fs::create_directories(file.parent_path());
  std::error_code ec;
  // The size before appending is the new frame's byte offset in the hour file; a missing file
  // gives 0.
  const auto size = fs::exists(file) ? fs::file_size(file, ec) : 0;
  std::string bytes;
  appendRecords(frame, bytes);
  std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
  return static_cast<std::uint32_t>(size);
}

std::uint32_t Folder::recordBlock(const Block& block, double time,
                                  std::optional<double> fileHour) const {
  auto f = std::make_unique<canmsg40_stuct>();
  // Without text the frame is 100 bytes; with text it ends right after it, so "abc" gives 93 + 3 =
  // 96.
  const std::size_t length = block.text.empty() ? 100 : 93 + block.text.size();
  f->setLength(static_cast<std::uint16_t>(length));
  f->setRxtime(time);
  f->setFlags(0x02);
  // Zone in the high byte, 1 in the low byte: zone 3 gives 0x0301, the station the tests use.
  f->setAddr1(static_cast<std::uint16_t>((block.zone << 8) | 1));
  f->setCommand(201);
  f->b[16] = 1;
  f->b[26] = '1';
  // Each 32-bit value is stored most significant byte first.
  for (int i = 0; i < 4; ++i) f->b[27 + i] = static_cast<std::uint8_t>(block.tan >> (24 - 8 * i));
  f->b[34] = block.device;
  for (int i = 0; i < 4; ++i)
    f->b[37 + i] = static_cast<std::uint8_t>(block.carrier >> (24 - 8 * i));
  f->b[76] = block.zone;
  f->b[77] = block.text.empty() ? block.kind : 10;
  f->b[78] = block.mode;
  f->b[92] = static_cast<std::uint8_t>(block.text.size());
  for (std::size_t i = 0; i < block.text.size(); ++i)
    f->b[93 + i] = static_cast<std::uint8_t>(block.text[i]);
  // The checksum goes last because it covers the bytes set above.
  f->setChecksum(calccanchecksum(*f));
  return recordFrame(*f, fileHour);
}

std::uint32_t Folder::recordTag(const std::string& tag, double time, std::uint16_t length,
                                std::optional<double> fileHour) const {
  auto f = std::make_unique<canmsg40_stuct>();
  f->setLength(length != 0 ? length : static_cast<std::uint16_t>(32 + tag.size()));
  f->setRxtime(time);
  f->setCommand(57);
  f->b[26] = 'a';
  f->b[30] = 'P';
  f->b[31] = static_cast<std::uint8_t>(tag.size());
  for (std::size_t i = 0; i < tag.size(); ++i) f->b[32 + i] = static_cast<std::uint8_t>(tag[i]);
  f->setChecksum(calccanchecksum(*f));
  return recordFrame(*f, fileHour);
}

void Folder::writeEvents(const std::vector<vyr4xevent_struct>& events) const {
  TVyr4xFahrtDB writer;
  writer.fahrtdbinit(dir());
  for (const vyr4xevent_struct& e : events) {
    // Any nonzero writer result stops the test at once, before the flush.
    if (writer.writeevent(e) != 0) throw std::runtime_error("writeevent");
  }
  if (writer.flushevents() != 0) throw std::runtime_error("flushevents");
}

vyr4xevent_struct event(std::uint8_t code, std::uint16_t address, std::uint32_t v1,
                        std::uint32_t v2, std::uint32_t v3, double time) {
  vyr4xevent_struct e;
  e.code = code;
  e.address = address;
  e.value1 = v1;
  e.value2 = v2;
  e.value3 = v3;
  e.time = time;
  return e;
}

xtransport40 recordAt(TVyr4xFahrtDB& store, std::uint32_t n) {
  xtransport40 r;
  if (store.readfahrt(r, trread::kAt, n) != 0)
    throw std::runtime_error("record " + std::to_string(n));
  return r;
}

std::uint32_t recordCount(const Folder& folder) {
  std::error_code ec;
  const auto size = fs::file_size(folder.path() / "JobHist40.kvd", ec);
  // A missing file counts as no records; integer division drops a partial trailing record.
  return ec ? 0 : static_cast<std::uint32_t>(size / kTransportSize);
}

bool historySound(const Folder& folder) {
  std::ifstream in(folder.path() / "JobHist40.kvd", std::ios::binary);
  // A missing file reads as empty, which passes as a sound history of zero records.
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.size() % kTransportSize != 0) return false;
  for (std::size_t n = 0; n < bytes.size() / kTransportSize; ++n) {
    TransportBytes raw;
    std::copy_n(bytes.data() + n * kTransportSize, kTransportSize, raw.begin());
    TransportFields f;
    fromBytes(raw, f);
    // Each record must carry its own position as recNo, and byte 1 must hold its checksum.
    if (f.recNo != n || raw[1] != calctrchecksum(raw)) return false;
  }
  return true;
}

}  // namespace vyr4::eventscan_test
