// Shared by the CAN scanner tests: a temporary customer folder with recordings written frame
// by frame, the device events read back from its event files, and a scan over it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/can/can_frame.h"
#include "lib/history/event_record.h"
#include "lib/history/vyr4x_fahrt_db.h"
#include "server/can/canscan/scan_engine.h"

namespace vyr4::canscan_test {

double at(int year, int month, int day, int hour, int minute = 0, int second = 0);

// A frame of command 81 (one event of code 10 for address A each) unless told otherwise.
std::unique_ptr<canmsg40_stuct> frame(double time, std::uint16_t a, std::uint8_t command = 81,
                                      std::vector<std::uint8_t> data = {});

// Waits (up to 20 s) until `condition` holds.
bool waitFor(const std::function<bool()>& condition);
// Open descriptors of this process that lie below `folder`.
int openFilesBelow(const std::filesystem::path& folder);

class Customer {
 public:
  Customer();
  ~Customer();
  Customer(const Customer&) = delete;
  Customer& operator=(const Customer&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string dir() const { return path_.string() + "/"; }
  // Appends frames to the recording of their hour.
  void record(const canmsg40_stuct& frame) const;
  // Frames of command 81 for addresses first..last, 100 ms apart from `time` (one file).
  void recordRun(double time, std::uint16_t first, std::uint16_t last) const;
  std::filesystem::path recording(double hour) const;
  // Every event of every event file, in file order.
  std::vector<vyr4xevent_struct> events() const;
  std::vector<std::uint16_t> eventAddresses() const;

 private:
  std::filesystem::path path_;
};

// One scanner's reader, store and scan on a customer folder.
struct Scan {
  explicit Scan(const Customer& customer) : customer(customer), engine(can, store, {}) {}

  // Steps until the scan has caught up with the recordings (or `limit` steps).
  void catchUp(bool restart = false, int limit = 50);

  const Customer& customer;
  TVyr4xCAN can;
  TVyr4xFahrtDB store;
  ScanEngine engine;
};

}  // namespace vyr4::canscan_test
