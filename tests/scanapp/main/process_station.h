// The scan station as a real process (Vyr4ScanApp of this build, headless) in the test's data
// folder, on the test's hub and database: started, given the database by the fake scan host,
// logged in with scan rights by a fake user service, then typed into and ended as the test
// draws, by SIGKILL too. Thread: the test's (it pumps the test's loop while it waits).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "station_env.h"
#include "tests/fixtures/scanstation/scan_station_process.h"

namespace vyr4::test {

class ProcessStation {
 public:
  enum class Mode { kCheckin = 1, kCheckout = 2 };

  struct Peers {
    plat::EventLoop& loop;
    HubPeer& scanHost;  // kind 28: gets "newcon=" and the reports, sends the parameters
    HubPeer& users;     // kind 20: answers the login with a profile that grants scanning
    std::uint16_t hubPort;
    std::uint16_t databasePort;
  };

  ProcessStation(Peers peers, const std::filesystem::path& publicFolder,
                 const std::filesystem::path& output, Mode mode);

  // Started, linked, its database port sent and logged in; false with `error` otherwise.
  bool start(std::string* error);
  // The scanner types `code` and Enter.
  bool scan(const std::string& code) { return process_->type(code + "\n"); }
  // The station has read every byte typed (or ended).
  bool read() const { return process_->unread() == 0 || !process_->running(); }
  // It has read and handled every byte typed: all its threads sleep.
  bool handled() const { return read() && process_->asleep(); }
  // kill -9: no destructor, no flush, no close.
  void kill() { process_->kill(); }
  // SIGTERM, as the desktop's close; true once it ended.
  bool terminate();
  // The station's operator lines (without the "Vyr4ScanApp: " before each).
  std::vector<std::string> lines() const;
  std::string output() const { return process_->output(); }
  pid_t pid() const { return process_->pid(); }

 private:
  std::size_t count(HubPeer& peer, std::uint8_t type, const std::string& part) const;
  bool pump(const std::function<bool()>& done);

  Peers peers_;
  Mode mode_;
  std::unique_ptr<ScanAppProcess> process_;
  std::filesystem::path publicFolder_;
  std::filesystem::path output_;
};

}  // namespace vyr4::test
