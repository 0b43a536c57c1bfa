// The central server as a process for end-to-end tests: a temporary installation (program
// folder with a copy of Vyr4Ovano and its default data, optional stand-ins for the host
// programs, and a PUBLIC data folder with settings on free loopback ports), started headless
// or with its window on Qt's offscreen platform, with its output in a file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tests/fixtures/hang_deadline.h"

namespace vyr4::test {

// A TCP port on 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();

// Waits until `done` holds or the timeout passes; true when it holds.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

class ServerProcess {
 public:
  // `withHosts`: put the stand-in host program under each of the seven host names.
  // `technician`: the settings allow choosing a customer.
  explicit ServerProcess(bool withHosts, bool technician = false);
  ~ServerProcess();

  const std::filesystem::path& programFolder() const { return bin_; }
  const std::filesystem::path& dataFolder() const { return data_; }
  int hubPort() const { return hubPort_; }
  int canPort() const { return canPort_; }
  // The default customer's folder (ending with a separator) and a line added to its settings
  // (before the start).
  std::filesystem::path customerFolder() const { return data_ / "Kelvo4x-Data" / "default" / ""; }
  void addCustomerSetting(const std::string& line);

  enum class Display { kHeadless, kOffscreenWindow };
  bool start(Display display = Display::kHeadless);
  // Waits until the start-up's customer routine has ended: it initialises every service once
  // more (each drops and remakes its hub link), so a client's request sent before may be lost.
  bool waitForCustomerSelected(std::chrono::milliseconds timeout);
  // SIGTERM, then waits for the exit; true when the process ended in time with status 0.
  bool terminate(std::chrono::milliseconds timeout);
  // Waits for the process to end by itself; true when it ended in time with status 0.
  bool waitForExit(std::chrono::milliseconds timeout);
  // The exit status once the process ended within `timeout` (128 + signal when killed).
  std::optional<int> exitStatus(std::chrono::milliseconds timeout);
  // PUBLIC as the next start passes it (the prepared folder by default).
  void setPublic(const std::filesystem::path& folder) { public_ = folder; }
  pid_t pid() const { return pid_; }

  // The text of this month's log `name`, empty when there is none.
  std::string log(const std::string& name) const;
  std::string output() const;

 private:
  std::filesystem::path root_;
  std::filesystem::path bin_;
  std::filesystem::path public_;
  std::filesystem::path data_;  // $PUBLIC/Kelvo/Kelvo4x/
  int hubPort_ = 0;
  int canPort_ = 0;
  pid_t pid_ = -1;
};

// A hub client on a blocking socket.
class HubTestClient {
 public:
  ~HubTestClient();
  // Connects to 127.0.0.1; from `from` (another loopback address, say) when given.
  bool connect(int port, const char* from = nullptr);
  // Reads one frame (header and payload); false on end of stream or after `timeout`.
  bool readFrame(std::string& frame, std::chrono::milliseconds timeout);
  bool send(const std::string& bytes);
  // Caps the socket's send buffer near `bytes` (the kernel no longer grows it), so a sender
  // that outruns its peer finds the socket full soon.
  bool limitSendBuffer(int bytes);
  // Writes as much of `bytes` as the socket takes without waiting: the count taken, 0 when the
  // socket is full (the peer holds the sender back), -1 on an error.
  long sendSome(std::string_view bytes);
  // Waits until the socket takes more bytes (or has an error the next write reports); false
  // after `timeout`.
  bool waitWritable(std::chrono::milliseconds timeout);

 private:
  // Reads until `pending_` holds `count` bytes; false on end of stream or at the deadline.
  bool readExactly(std::size_t count, std::chrono::steady_clock::time_point deadline);
  int fd_ = -1;
  std::string pending_;  // the bytes of the frame being read
};

}  // namespace vyr4::test
