/*
 * Runs the central server as a child process in a private temporary tree and gives tests a raw TCP
 * client for its hub. The constructor lays out bin, public and data folders, copies the server
 * (and, if asked, the fake host under each host name) and writes fresh loopback ports into the ini
 * files. start then spawns it with standard output and error going to one file, which output,
 * waitForCustomerSelected and the destructor's sanitizer check read. exitStatus reaps the child
 * and sets pid_ to -1, so later calls neither wait nor kill again. HubTestClient keeps partial
 * reads in pending_, so a frame is read whole across time-outs.
 */
#include "server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

// The process environment, copied in start minus the variables the server must get from the test.
extern char** environ;

namespace vyr4::test {

namespace fs = std::filesystem;

namespace {

// Each name gets its own copy of the fake host binary when the server is built with hosts.
const char* kHostNames[] = {"Vyr4QuvHost",  "Vyr4HistoryHost",   "Vyr4DaxHost",       "Vyr4GfxHost",
                            "Vyr4ScanHost", "Vyr4SchedulerHost", "Vyr4CommonDataHost"};

fs::path buildDir() {
  return fs::path(VYR4_BINARY_DIR);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

// Binding to port zero lets the kernel pick a free port, which getsockname reads back before the
// socket is closed; the server binds it later.
int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// done is checked before any sleep, so a condition already true returns at once, and even a zero
// timeout calls it once; after that it is polled every 20 ms until it holds or the deadline has
// passed.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

ServerProcess::ServerProcess(bool withHosts, bool technician) {
  // The process id and a steady-clock count keep folders apart between parallel test processes and
  // between servers of one process.
  root_ = fs::temp_directory_path() /
          ("vyr4-e2e-" + std::to_string(::getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  bin_ = root_ / "bin";
  public_ = root_ / "public";
  data_ = public_ / "Kelvo" / "Kelvo4x";
  fs::create_directories(bin_);
  const fs::path app = buildDir() / "server" / "app";
  fs::copy_file(app / "Vyr4Ovano", bin_ / "Vyr4Ovano");
  fs::copy_file(app / "Vyr4xOvano_dflt.ini", bin_ / "Vyr4xOvano_dflt.ini");
  if (withHosts) {
    for (const char* name : kHostNames) {
      fs::copy_file(buildDir() / "tests" / "e2e" / "fake_host" / "vyr4_fake_host", bin_ / name);
    }
  }
  hubPort_ = freeLoopbackPort();
  canPort_ = freeLoopbackPort();
  // The ini files use CRLF line ends.
  writeFile(data_ / "Vyr4x.ini", "[Ovano]\r\nvyr4port=" + std::to_string(hubPort_) +
                                     "\r\ntechnician=" + (technician ? "1" : "0") + "\r\n");
  // addCustomerSetting appends to this file, so settings take effect only when added before start.
  writeFile(customerFolder() / "Vyr4xCustomer.ini",
            "[Customer]\r\ncanport=" + std::to_string(canPort_) + "\r\n");
}

void ServerProcess::addCustomerSetting(const std::string& line) {
  std::ofstream(customerFolder() / "Vyr4xCustomer.ini", std::ios::binary | std::ios::app)
      << line << "\r\n";
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // A sanitizer's report from the server or a program it started fails the test, also when
  // the process was killed before its exit code could tell.
  const std::string out = output();
  // Up to 4000 characters from the first match go into the failure.
  for (const char* report : {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer",
                             "ERROR: LeakSanitizer", "runtime error: "}) {
    const std::size_t at = out.find(report);
    if (at != std::string::npos) ADD_FAILURE() << "a sanitizer report:\n" << out.substr(at, 4000);
  }
  // Stand-in hosts end when the hub closes their connection.
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  fs::remove_all(root_, ec);
}

bool ServerProcess::start(Display display) {
  std::vector<std::string> env;
  // PUBLIC, ALLUSERSPROFILE and the display variables are dropped, so the server takes the test's
  // public folder and only the display that `display` chooses.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("PUBLIC=", 0) != 0 && entry.rfind("ALLUSERSPROFILE=", 0) != 0 &&
        entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
        entry.rfind("QT_QPA_PLATFORM=", 0) != 0) {
      env.push_back(entry);
    }
  }
  env.push_back("PUBLIC=" + public_.string());
  if (display == Display::kOffscreenWindow) env.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const std::string program = (bin_ / "Vyr4Ovano").string();
  const std::string outFile = (root_ / "output.txt").string();
  std::string arg0 = program;
  std::string headless = "--headless";
  // Without headless, argv[1] is null and the argument list ends after the program name.
  char* argv[] = {arg0.data(), display == Display::kHeadless ? headless.data() : nullptr, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The server runs with bin_ as its working folder, beside its default ini.
  posix_spawn_file_actions_addchdir_np(&actions, bin_.c_str());
  // True means only that the spawn succeeded; the server may still end at once, which exitStatus
  // shows.
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0;
}

bool ServerProcess::terminate(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return false;
  ::kill(pid_, SIGTERM);
  return waitForExit(timeout);
}

bool ServerProcess::waitForExit(std::chrono::milliseconds timeout) {
  // Only exit code 0 counts; an end by signal is never 0, since exitStatus gives 128 plus the
  // signal.
  return exitStatus(timeout) == 0;
}

std::optional<int> ServerProcess::exitStatus(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  const bool ended = waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
  if (!ended) return std::nullopt;
  pid_ = -1;
  // A server ended by SIGTERM without handling it gives 128 + 15 = 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ServerProcess::log(const std::string& name) const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char month[32];
  // The file name carries the current local year and month, so a test spanning a month change
  // reads the new month's file.
  std::snprintf(month, sizeof month, "-%04d-%02d.log", local.tm_year + 1900, local.tm_mon + 1);
  return readFile(data_ / "Kelvo-Logfiles" / (name + month));
}

bool ServerProcess::waitForCustomerSelected(std::chrono::milliseconds timeout) {
  return waitFor([&] { return output().find("Customer selected   END") != std::string::npos; },
                 timeout);
}

std::string ServerProcess::output() const {
  return readFile(root_ / "output.txt");
}

HubTestClient::~HubTestClient() {
  if (fd_ >= 0) ::close(fd_);
}

// Reconnecting closes the old socket and drops its unread bytes; `from` binds a given local
// address before connecting.
bool HubTestClient::connect(int port, const char* from) {
  if (fd_ >= 0) ::close(fd_);
  pending_.clear();
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (from != nullptr) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
      return false;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

// At most the missing byte count is read, so bytes of a following frame stay in the socket; a
// time-out, poll failure or closed connection returns false and keeps what was read.
bool HubTestClient::readExactly(std::size_t count, std::chrono::steady_clock::time_point deadline) {
  while (pending_.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - pending_.size()));
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

bool HubTestClient::readFrame(std::string& frame, std::chrono::milliseconds timeout) {
  // What a time-out leaves of a frame stays for the next call: the stream never slips.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The header is 8 bytes, with the payload length little-endian in bytes 6 and 7: 0x05 then 0x01
  // means 261 payload bytes, a frame of 269.
  if (!readExactly(8, deadline)) return false;
  const std::size_t length =
      static_cast<std::uint8_t>(pending_[6]) | (static_cast<std::uint8_t>(pending_[7]) << 8);
  if (!readExactly(8 + length, deadline)) return false;
  // The moved-from buffer is cleared so the next frame starts from empty.
  frame = std::move(pending_);
  pending_.clear();
  return true;
}

bool HubTestClient::send(const std::string& bytes) {
  // A single write: anything short of the whole buffer counts as failure.
  return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

bool HubTestClient::limitSendBuffer(int bytes) {
  return ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

long HubTestClient::sendSome(std::string_view bytes) {
  // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a full send buffer returns 0 instead of
  // blocking, and -1 means another error.
  const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n >= 0) return static_cast<long>(n);
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

bool HubTestClient::waitWritable(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLOUT, 0};
  return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

}  // namespace vyr4::test
