// Shared by the event scanner tests: a temporary customer folder with a history store, transport
// blocks and tag frames recorded in it, events built field by field and records read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "lib/can/can_frame.h"
#include "lib/history/vyr4x_fahrt_db.h"

namespace vyr4::eventscan_test {

double at(int year, int month, int day, int hour, int minute = 0, int second = 0);
// 2024-03-05 14:00 and `seconds` after it: the hour the tests record in.
double later(int seconds);

struct Block {
  std::uint32_t tan = 0x01000005;
  std::uint8_t zone = 3;
  std::uint8_t device = 4;
  std::uint32_t carrier = 0xFFFFFFFF;
  std::uint8_t mode = 0;
  std::uint8_t kind = 2;
  std::string text;  // items, for kind 10
};

class Folder {
 public:
  Folder();
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string dir() const { return path_.string() + "/"; }
  const std::filesystem::path& path() const { return path_; }

  // Records a transport block at `time`; its record position in the hour file (or in the
  // recording of `fileHour`, as while the clock stood behind it).
  std::uint32_t recordBlock(const Block& block, double time,
                            std::optional<double> fileHour = {}) const;
  // Records a tag frame (command 57, 'a', 'P', the tag from byte 32 on).
  std::uint32_t recordTag(const std::string& tag, double time, std::uint16_t length = 0,
                          std::optional<double> fileHour = {}) const;
  std::uint32_t recordFrame(const canmsg40_stuct& frame,
                            std::optional<double> fileHour = {}) const;
  // Appends events to the month's event file (checksums set).
  void writeEvents(const std::vector<vyr4xevent_struct>& events) const;

 private:
  std::filesystem::path path_;
};

vyr4xevent_struct event(std::uint8_t code, std::uint16_t address, std::uint32_t v1,
                        std::uint32_t v2, std::uint32_t v3, double time);

// Record n of the history, field by field (text loaded).
xtransport40 recordAt(TVyr4xFahrtDB& store, std::uint32_t n);
std::uint32_t recordCount(const Folder& folder);
// Whether every record stands at its position with its checksum.
bool historySound(const Folder& folder);

}  // namespace vyr4::eventscan_test
