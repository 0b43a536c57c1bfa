/*
 * Builds a throwaway customer folder for the scanner tests and drives a scan over it. Customer's
 * constructor makes a unique directory with mkdtemp, and its destructor deletes that directory
 * with everything in it. record and recordRun encode frames and append them to the hour file that
 * candbname names under CAN-Data, creating the folders first. events reads every event file under
 * Event-Data back in sorted name order. Scan::catchUp steps the engine until it reports the
 * caught-up pause.
 */
#include "scan_fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "lib/can/recording_format.h"
#include "lib/time/datetime.h"
#include "tests/fixtures/hub_test_client.h"
#include "tests/fixtures/open_files.h"

namespace vyr4::canscan_test {

namespace fs = std::filesystem;

double at(int year, int month, int day, int hour, int minute, int second) {
  // The result is dereferenced without a check, so callers pass only dates the encoder accepts.
  return *encodeDateTime({year, month, day, hour, minute, second, 0});
}

std::unique_ptr<canmsg40_stuct> frame(double time, std::uint16_t a, std::uint8_t command,
                                      std::vector<std::uint8_t> data) {
  auto f = std::make_unique<canmsg40_stuct>();
  // The data starts after a 26-byte header, so the length is 26 plus the data size; with no data
  // the length is 26.
  f->setLength(static_cast<std::uint16_t>(26 + data.size()));
  f->setRxtime(time);
  f->setAddr1(a);
  f->setCommand(command);
  for (std::size_t i = 0; i < data.size(); ++i) f->b[26 + i] = data[i];
  // The checksum is set last, because it is computed over the fields written above.
  f->setChecksum(calccanchecksum(*f));
  return f;
}

bool waitFor(const std::function<bool()>& condition) {
  return hubtest::WaitFor(condition);
}

int openFilesBelow(const fs::path& folder) {
  return test::OpenFilesBelow(folder);
}

Customer::Customer() {
  std::string pattern = (fs::temp_directory_path() / "canscan_test_XXXXXX").string();
  // mkdtemp overwrites the XXXXXX in the string's own buffer, so the changed pattern is the
  // folder's real name. On failure it throws, so a Customer never exists without its folder.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

Customer::~Customer() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing if removal fails.
  fs::remove_all(path_, ec);
}

fs::path Customer::recording(double hour) const {
  return path_ / "CAN-Data" / candbname(hour);
}

void Customer::record(const canmsg40_stuct& f) const {
  std::string bytes;
  appendRecords(f, bytes);
  const fs::path file = recording(f.rxtime());
  fs::create_directories(file.parent_path());
  // Append mode lets later calls add to the same hour's file. The temporary stream is flushed and
  // closed at the end of the statement.
  std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
}

void Customer::recordRun(double time, std::uint16_t first, std::uint16_t last) const {
  std::string bytes;
  // A 32-bit counter keeps the loop finite when last is 65535, where a 16-bit counter would wrap
  // and always pass the test.
  for (std::uint32_t a = first; a <= last; ++a) {
    // Time is in days, so 0.1 / 86400 is 100 ms. For example, with first 1, address 3 lies 0.2 s
    // after time. Every frame goes to the file of `time`, even if the run crosses an hour.
    appendRecords(*frame(time + (a - first) * 0.1 / 86400.0, static_cast<std::uint16_t>(a)), bytes);
  }
  const fs::path file = recording(time);
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
}

std::vector<vyr4xevent_struct> Customer::events() const {
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error_code overload, a missing Event-Data folder yields no events instead of
  // throwing.
  for (const auto& entry : fs::directory_iterator(path_ / "Event-Data", ec)) {
    if (isEventFileName(entry.path().filename().string())) files.push_back(entry.path());
  }
  // Sorting the paths gives file-name order, which is the order events() promises.
  std::sort(files.begin(), files.end());
  std::vector<vyr4xevent_struct> out;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // A trailing partial record shorter than kEventSize is ignored.
    for (std::size_t at = 0; at + kEventSize <= bytes.size(); at += kEventSize) {
      out.push_back(eventFromBytes(reinterpret_cast<const std::uint8_t*>(bytes.data() + at)));
    }
  }
  return out;
}

std::vector<std::uint16_t> Customer::eventAddresses() const {
  std::vector<std::uint16_t> out;
  for (const vyr4xevent_struct& e : events()) out.push_back(e.address);
  return out;
}

void Scan::catchUp(bool restart, int limit) {
  for (int i = 0; i < limit; ++i) {
    const ScanEngine::Step step = engine.ScanStep(restart && i == 0, customer.dir());
    // Only the first step carries `restart`. The loop returns once the engine is in state 4 and
    // paused for kCaughtUpPauseMs; running out of `limit` steps records a test failure instead.
    if (engine.scanState() == 4 && step.pauseMs == ScanEngine::kCaughtUpPauseMs) return;
  }
  ADD_FAILURE() << "did not catch up, state " << engine.scanState();
}

}  // namespace vyr4::canscan_test
