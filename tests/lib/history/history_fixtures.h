// Shared by the history store tests: a temporary customer directory, file bytes, dates and
// records built field by field.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "lib/history/event_record.h"
#include "lib/history/transport_record.h"

namespace vyr4::history_test {

double at(int year, int month, int day, int hour = 0, int minute = 0);

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The directory as the store takes it: with a trailing separator.
  std::string dir() const { return path_.string() + "/"; }
  std::filesystem::path history() const { return path_ / "JobHist40.kvd"; }
  std::filesystem::path texts() const { return path_ / "JobHistExt40.kvd"; }
  std::filesystem::path events(const std::string& name) const {
    return path_ / "Event-Data" / name;
  }

 private:
  std::filesystem::path path_;
};

std::string readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, const std::string& bytes);
void appendBytes(const std::filesystem::path& file, const std::string& bytes);

// The fields of a record at position `n` (recNo n, prevRec n).
TransportFields fieldsAt(std::uint32_t n, std::uint32_t tan, std::uint16_t flags = 1,
                         std::uint32_t carrier = 0xFFFFFFFF);
// A sound record at position `n` (recNo n, prevRec n, TAN, flags) as the file holds it.
std::string recordBytes(std::uint32_t n, std::uint32_t tan, std::uint16_t flags = 1,
                        std::uint32_t carrier = 0xFFFFFFFF);
std::string bytesOf(const TransportBytes& bytes);
// The record's 128 bytes with its checksum.
std::string recordBytes(TransportFields record);
// Whether every record of a history file stands at its position with state 0 and its checksum.
bool recordsSoundInPlace(const std::filesystem::path& history);

vyr4xevent_struct event(std::uint16_t address, std::uint8_t code, std::uint32_t v1, double time);
// The 24 bytes of an event with its checksum.
std::string eventBytes(const vyr4xevent_struct& e);

}  // namespace vyr4::history_test
