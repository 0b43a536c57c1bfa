/*
 * Builds scaffolding for the history store tests: a self-removing temporary folder, raw reads and
 * writes of file bytes, and transport records and events encoded with their checksums exactly as
 * the store's files hold them. Tests write these bytes directly or check them against what the
 * store wrote.
 */
#include "history_fixtures.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "lib/time/datetime.h"

namespace vyr4::history_test {

double at(int year, int month, int day, int hour, int minute) {
  return *encodeDateTime({year, month, day, hour, minute, 0, 0});
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "history_test_XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so after success the pattern string is the created
  // folder's path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Uses the error_code overload so the destructor never throws; removal failures are ignored.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  // Creates missing parents, so files under Event-Data can be written into a fresh folder.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

void appendBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
}

std::string bytesOf(const TransportBytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string recordBytes(std::uint32_t n, std::uint32_t tan, std::uint16_t flags,
                        std::uint32_t carrier) {
  return recordBytes(fieldsAt(n, tan, flags, carrier));
}

TransportFields fieldsAt(std::uint32_t n, std::uint32_t tan, std::uint16_t flags,
                         std::uint32_t carrier) {
  TransportFields r;
  r.recNo = n;
  r.prevRec = n;
  r.tan = tan;
  r.flags = flags;
  r.carrierId = carrier;
  return r;
}

std::string recordBytes(TransportFields record) {
  record.checksum = calctrchecksum(record);
  return bytesOf(toBytes(record));
}

bool recordsSoundInPlace(const std::filesystem::path& history) {
  const std::string bytes = readBytes(history);
  // Integer division skips a trailing partial record; 130 bytes checks only record 0.
  for (std::uint32_t n = 0; n < bytes.size() / kTransportSize; ++n) {
    TransportBytes raw;
    std::memcpy(raw.data(), bytes.data() + n * kTransportSize, kTransportSize);
    TransportFields f;
    fromBytes(raw, f);
    // Byte 0 must hold state 0 and byte 1 the checksum computed over the raw bytes.
    if (f.recNo != n || raw[0] != 0 || raw[1] != calctrchecksum(raw)) return false;
  }
  return true;
}

vyr4xevent_struct event(std::uint16_t address, std::uint8_t code, std::uint32_t v1, double time) {
  vyr4xevent_struct e;
  e.address = address;
  e.code = code;
  e.value1 = v1;
  // The derived values keep the three fields distinct; v1 = 4 gives 12 and 11.
  e.value2 = v1 * 3;
  e.value3 = v1 + 7;
  e.time = time;
  return e;
}

std::string eventBytes(const vyr4xevent_struct& e) {
  vyr4xevent_struct copy = e;
  copy.checksum = calcchecksum(e);
  const EventBytes bytes = toBytes(copy);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace vyr4::history_test
