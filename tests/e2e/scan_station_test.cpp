// The scan station as a process: headless against the real central server's hub, with a fake
// scan host and a fake user service, a stand-in for the product's main program "Kelvo4", and a
// scanner typing on its standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "lib/protocol/hub_frame.h"
#include "lib/users/profile_string.h"
#include "server_process.h"
#include "tests/fixtures/mariadb/mariadb_server.h"

extern char** environ;

namespace vyr4::test {
namespace {

using namespace std::chrono_literals;

// Vyr4ScanApp with a pipe on its standard input; its output in a file.
class ScanAppProcess {
 public:
  // Its output in `folder`/`outputName`.
  ScanAppProcess(const std::filesystem::path& folder, const std::vector<std::string>& args,
                 const std::string& outputName = "scanapp.out") {
    // Typing into a station that has ended fails the write; it must not end the test silently.
    ::signal(SIGPIPE, SIG_IGN);
    std::filesystem::create_directories(folder / "pub");
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    input_ = pipeFds[1];
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("PUBLIC=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
          entry.rfind("WAYLAND_DISPLAY=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
        env.push_back(entry);
    }
    env.push_back("PUBLIC=" + (folder / "pub").string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = std::string(VYR4_BINARY_DIR) + "/scanapp/app/Vyr4ScanApp";
    std::vector<std::string> all = {program, "--headless"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    output_ = folder / outputName;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
  }
  ~ScanAppProcess() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool type(const std::string& bytes) {
    return ::write(input_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  void terminate() { ::kill(pid_, SIGTERM); }
  // The exit status once it ended within `timeout`.
  std::optional<int> exitStatus(std::chrono::milliseconds timeout) {
    int status = 0;
    if (!waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout))
      return std::nullopt;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  std::string output() const {
    std::ifstream in(output_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::filesystem::path output_;
};

// A stand-in for the product's main program "Kelvo4" (a copy of sleep) as far as the presence
// check sees it. Its standard descriptors are /dev/null: it never holds the test's output open,
// even when the test ends abruptly. Ended by its PID.
class StandIn {
 public:
  explicit StandIn(const std::filesystem::path& folder) {
    const std::filesystem::path program = folder / "Kelvo4";
    std::filesystem::copy_file("/bin/sleep", program);
    std::string arg0 = program.string();
    std::string seconds = "600";
    char* argv[] = {arg0.data(), seconds.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, arg0.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~StandIn() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

struct Frame {
  std::uint16_t conid = 0;
  std::uint8_t type = 0;
  std::string data;
};

// A fake host of the given kind on the hub.
class FakeHost {
 public:
  // Connects once the hub listens and identifies as the host of `kind`.
  bool open(int port, int kind) {
    kind_ = kind;
    std::string frame;
    return waitFor([&] { return client_.connect(port); }, kHangDeadline) &&
           client_.readFrame(frame, kHangDeadline) &&
           client_.send(identify_answer(HubSender{kind, true, 0}));
  }
  // The next frame of `type` whose data begins with `prefix` (or contains it, for activities).
  std::optional<Frame> next(std::uint8_t type, const std::string& contains,
                            std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string frame;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!client_.readFrame(frame, 1s)) continue;
      Frame f{static_cast<std::uint16_t>(static_cast<std::uint8_t>(frame[2]) |
                                         (static_cast<std::uint8_t>(frame[3]) << 8)),
              static_cast<std::uint8_t>(frame[4]), frame.substr(kHubHeaderSize)};
      if (f.type == type && f.data.find(contains) != std::string::npos) return f;
    }
    return std::nullopt;
  }
  bool send(std::uint8_t type, const std::string& data, std::uint16_t to) {
    return client_.send(hub_frame(HubSender{kind_, true, to}, type, data));
  }

 private:
  HubTestClient client_;
  int kind_ = 0;
};

TEST(ScanStationProcess, ScansLogsInThroughTheHubAndEndsOnSigterm) {
  ServerProcess server(false);
  ASSERT_TRUE(server.start()) << server.output();
  FakeHost scanHost;
  FakeHost users;
  ASSERT_TRUE(scanHost.open(server.hubPort(), 28));
  ASSERT_TRUE(users.open(server.hubPort(), 20));

  const std::filesystem::path folder = server.programFolder().parent_path() / "scan";
  std::filesystem::create_directories(folder);
  const StandIn kelvo(folder);
  ASSERT_TRUE(kelvo.running());

  ScanAppProcess station(folder, {"127.0.0.1", std::to_string(server.hubPort()), "0", "0", "1"});
  ASSERT_TRUE(station.running());
  const auto newcon = scanHost.next(3, "newcon=", kHangDeadline);
  ASSERT_TRUE(newcon.has_value());
  EXPECT_EQ(newcon->data.size(), 7u + 16u);
  const auto start = users.next(10, ";Action=Start;", kHangDeadline);
  ASSERT_TRUE(start.has_value());

  // The scanner types the user's name into the dialog open since the start.
  ASSERT_TRUE(station.type("Anna\r\n"));
  const auto newuser = scanHost.next(3, "newuser=", kHangDeadline);
  ASSERT_TRUE(newuser.has_value());
  EXPECT_EQ(newuser->data, "newuser=" + newcon->data.substr(7) + ";user=Anna;");

  vyruserprofil profile;
  profile.active = 1;
  profile.rights[right::open_scanin] = 0x180;
  ASSERT_TRUE(users.send(10, calcprofilstr(profile), start->conid));
  ASSERT_TRUE(users.next(10, ";Action=New User;", kHangDeadline).has_value());
  // Escape for the user dialog the login answer opens; typed again until the answer has come
  // (before it, Escape does nothing on the main window).
  ASSERT_TRUE(waitFor(
      [&] { return station.type("\x1b") && users.next(10, ";Login=access;", 500ms).has_value(); },
      kHangDeadline));

  station.terminate();
  ASSERT_TRUE(users.next(10, ";Action=Close;", kHangDeadline).has_value());
  EXPECT_EQ(station.exitStatus(kHangDeadline), std::optional<int>(0));
  struct stat info {};
  ASSERT_EQ(::stat((folder / "pub" / "Kelvo" / "Kelvo4x" / "Vyr4ScanApp.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(server.terminate(kHangDeadline)) << server.output();
}

TEST(ScanStationProcess, ScansOnStandardInputBecomeRowsAndMessages) {
  MariaDbServer database("pw");
  ASSERT_TRUE(database.running()) << database.error();
  ServerProcess server(false);
  ASSERT_TRUE(server.start()) << server.output();
  FakeHost scanHost;
  FakeHost users;
  ASSERT_TRUE(scanHost.open(server.hubPort(), 28));
  ASSERT_TRUE(users.open(server.hubPort(), 20));
  const std::filesystem::path folder = server.programFolder().parent_path() / "scan";
  std::filesystem::create_directories(folder / "pub" / "Kelvo" / "Kelvo4x");
  {
    std::ofstream ini(folder / "pub" / "Kelvo" / "Kelvo4x" / "Vyr4ScanApp.ini", std::ios::binary);
    ini << "[Database]\r\nPassword=pw\r\n";
  }
  const StandIn kelvo(folder);
  ASSERT_TRUE(kelvo.running());

  ScanAppProcess station(folder, {"127.0.0.1", std::to_string(server.hubPort()), "0", "0", "1"});
  ASSERT_TRUE(station.running());
  const auto newcon = scanHost.next(3, "newcon=", kHangDeadline);
  ASSERT_TRUE(newcon.has_value());
  const auto start = users.next(10, ";Action=Start;", kHangDeadline);
  ASSERT_TRUE(start.has_value());
  ASSERT_TRUE(scanHost.send(
      3, "globalpar=2;ConnectionName=scan;Port=" + std::to_string(database.port()) + ";",
      newcon->conid));
  ASSERT_TRUE(station.type("\x1b"));  // the user dialog of the start
  vyruserprofil profile;
  profile.active = 1;
  profile.rights[right::open_scanin] = 0x100;
  ASSERT_TRUE(users.send(10, calcprofilstr(profile), start->conid));
  ASSERT_TRUE(waitFor(
      [&] { return station.type("\x1b") && users.next(10, ";Login=access;", 500ms).has_value(); },
      kHangDeadline));

  ASSERT_TRUE(station.type("STS00A1\nBAG1\nC1\nC2\nC1\nCheckin!\n"));
  const auto content = scanHost.next(3, "content=", kHangDeadline);
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->data.rfind("content=2;cid=00A1;chktime=", 0), 0u);
  std::string rows;
  ASSERT_TRUE(
      database.rootQuery("SELECT GROUP_CONCAT(ContentID, '/', SubCarrierID, '/', CID, '/', "
                         "ContentCnt ORDER BY cnt) FROM "
                         "vyr4mdb.carriercontent",
                         &rows));
  EXPECT_EQ(rows, "C1/BAG1/00A1/2,C2/BAG1/00A1/2");

  station.terminate();
  EXPECT_EQ(station.exitStatus(kHangDeadline), std::optional<int>(0));
  EXPECT_TRUE(server.terminate(kHangDeadline)) << server.output();
}

TEST(ScanStationProcess, ASecondStationOnTheDataFolderStopsAtStartNamingTheFirst) {
  std::string pattern = (std::filesystem::temp_directory_path() / "scanlock.XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  {
    const StandIn kelvo(folder);
    ASSERT_TRUE(kelvo.running());
    // No hub on port 1: the stations keep trying, which is all the first one needs to do.
    ScanAppProcess first(folder, {"127.0.0.1", "1"}, "first.out");
    ASSERT_TRUE(first.running());
    const std::filesystem::path lock = folder / "pub" / "Kelvo" / "Kelvo4x" / "Vyr4ScanApp.lock";
    ASSERT_TRUE(waitFor(
        [&] {
          std::ifstream in(lock);
          std::string pid;
          return std::getline(in, pid) && pid == std::to_string(first.pid());
        },
        kHangDeadline));

    ScanAppProcess second(folder, {"127.0.0.1", "1"}, "second.out");
    EXPECT_EQ(second.exitStatus(kHangDeadline), std::optional<int>(1));
    EXPECT_NE(
        second.output().find("Vyr4ScanApp: cannot start: another Vyr4ScanApp (PID " +
                             std::to_string(first.pid()) + ") already runs on the data folder"),
        std::string::npos)
        << second.output();
    EXPECT_FALSE(first.exitStatus(std::chrono::milliseconds(0)).has_value());  // runs on

    first.terminate();
    EXPECT_EQ(first.exitStatus(kHangDeadline), std::optional<int>(0));
    ScanAppProcess third(folder, {"127.0.0.1", "1"}, "third.out");  // the folder is free again
    EXPECT_FALSE(third.exitStatus(std::chrono::milliseconds(500)).has_value()) << third.output();
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vyr4::test
