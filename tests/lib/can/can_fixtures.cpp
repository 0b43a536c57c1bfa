/*
 * Builds CAN test data. It makes frames with valid checksums, encodes them in the plain and extra
 * stream forms, and encodes them as recording records in the current and older layouts. It also
 * reads and writes files and provides a temporary folder that is removed on destruction. The
 * header is laid out as a two-byte little-endian length, a kind byte and a checksum byte, which is
 * the XOR of bytes 4 up to the length.
 */
#include "tests/lib/can/can_fixtures.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "lib/can/recording_format.h"
#include "lib/time/datetime.h"

namespace vyr4::can_test {

double at(int year, int month, int day, int hour, int minute, int second, int ms) {
  return *encodeDateTime({year, month, day, hour, minute, second, ms});
}

void fillFrame(canmsg40_stuct& frame, std::size_t length, double time, std::uint8_t seed,
               std::uint8_t controller, std::uint8_t line) {
  // Data bytes follow seed + 7·i modulo 256. The setters below then overwrite the header and
  // reception-time bytes.
  for (std::size_t i = 0; i < length; ++i) frame.b[i] = static_cast<std::uint8_t>(seed + i * 7);
  frame.setLength(static_cast<std::uint16_t>(length));
  frame.setKind(canframe::kKindPlain);
  frame.setRxtime(time);
  frame.setController(controller);
  frame.setLine(line);
  // The checksum is set last, because it covers the reception time and every other byte from 4 on.
  frame.setChecksum(calccanchecksum(frame));
}

std::unique_ptr<canmsg40_stuct> makeFrame(std::size_t length, double time, std::uint8_t seed,
                                          std::uint8_t controller, std::uint8_t line) {
  auto frame = std::make_unique<canmsg40_stuct>();
  fillFrame(*frame, length, time, seed, controller, line);
  return frame;
}

std::string plainStream(const canmsg40_stuct& frame) {
  return std::string(reinterpret_cast<const char*>(frame.b.data()), frame.length());
}

// Appends controller and line, then rewrites the header. For a 32-byte frame, the length becomes
// 34 (bytes 0x22, 0x00), the kind becomes extra, and the checksum is recomputed over bytes 4 to
// 33, so the extra bytes are covered too.
std::string extraStream(const canmsg40_stuct& frame) {
  std::string bytes = plainStream(frame);
  bytes += static_cast<char>(frame.controller());
  bytes += static_cast<char>(frame.line());
  const std::size_t length = bytes.size();
  bytes[0] = static_cast<char>(length);
  bytes[1] = static_cast<char>(length >> 8);
  bytes[2] = static_cast<char>(canframe::kKindExtra);
  bytes[3] = static_cast<char>(
      xorBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4, length - 4));
  return bytes;
}

std::string recordsOf(const canmsg40_stuct& frame) {
  std::string out;
  appendRecords(frame, out);
  return out;
}

std::string oldRecordsOf(const canmsg40_stuct& frame) {
  const std::size_t length = frame.length();
  // The head record is always the first 40 buffer bytes with the kind cleared, even when the frame
  // is shorter.
  std::string out(reinterpret_cast<const char*>(frame.b.data()), 40);
  out[2] = 0;
  // Each continuation record is 40 bytes: a little-endian sequence number k, kind 0x80, a zero
  // byte, then the next 36 frame bytes, padded with zeros. A 100-byte frame gives records k=1
  // (bytes 40–75) and k=2 (bytes 76–99 plus 12 zeros), 120 bytes in all.
  for (std::size_t k = 1, offset = 40; offset < length; ++k, offset += 36) {
    std::string record(40, '\0');
    record[0] = static_cast<char>(k);
    record[1] = static_cast<char>(k >> 8);
    record[2] = static_cast<char>(0x80);
    std::memcpy(record.data() + 4, frame.b.data() + offset,
                std::min<std::size_t>(36, length - offset));
    out += record;
  }
  return out;
}

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete when the call returns.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

void appendBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
}

std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool sameFrame(const canmsg40_stuct& a, const canmsg40_stuct& b) {
  // The byte comparison covers the header and the reception time up to a's length.
  return a.length() == b.length() && std::memcmp(a.b.data(), b.b.data(), a.length()) == 0 &&
         a.controller() == b.controller() && a.line() == b.line();
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vyr4_can_XXXXXX").string();
  // mkdtemp fills in the XXXXXX in the buffer in place. Aborting on failure means no test runs
  // without its folder.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace vyr4::can_test
