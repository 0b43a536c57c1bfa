// Builders shared by the CAN tests: frames with valid checksums, their stream form, recording
// files written record by record, and a temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lib/can/can_frame.h"

namespace vyr4::can_test {

double at(int year, int month, int day, int hour, int minute = 0, int second = 0, int ms = 0);

// A frame of `length` bytes: kind 0, header and data bytes derived from `seed`, `rxtime`
// `time`, the extra bytes given, and a valid checksum.
void fillFrame(canmsg40_stuct& frame, std::size_t length, double time, std::uint8_t seed,
               std::uint8_t controller = 0, std::uint8_t line = 0);
std::unique_ptr<canmsg40_stuct> makeFrame(std::size_t length, double time, std::uint8_t seed,
                                          std::uint8_t controller = 0, std::uint8_t line = 0);

// Stream form: kind 0 as it stands, or kind 0x80 with the two extra bytes appended (length
// + 2, checksum over them too).
std::string plainStream(const canmsg40_stuct& frame);
std::string extraStream(const canmsg40_stuct& frame);

// The frame's records as a recording file holds them.
std::string recordsOf(const canmsg40_stuct& frame);
// An old head record of kind 0 (frame bytes 0-39) and its continuation records.
std::string oldRecordsOf(const canmsg40_stuct& frame);

void writeBytes(const std::filesystem::path& file, const std::string& bytes);
void appendBytes(const std::filesystem::path& file, const std::string& bytes);
std::string readBytes(const std::filesystem::path& file);

// Whether two frames carry the same bytes up to the length, the same extra bytes and time.
bool sameFrame(const canmsg40_stuct& a, const canmsg40_stuct& b);

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vyr4::can_test
