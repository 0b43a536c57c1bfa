// The scan station as a process: headless against the real central server's hub, with a fake
// scan host and a fake user service, a stand-in for the product's main program "Kelvo4", and a
// scanner typing on its standard input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lib/protocol/hub_frame.h"
#include "lib/users/profile_string.h"
#include "server_process.h"
#include "tests/fixtures/mariadb/mariadb_server.h"
#include "tests/fixtures/scanstation/scan_station_process.h"

namespace vyr4::test {
namespace {

using namespace std::chrono_literals;

// Vyr4ScanApp of this build in `folder`/pub, its output in `folder`/`outputName`.
class StationProcess : public ScanAppProcess {
 public:
  StationProcess(const std::filesystem::path& folder, const std::vector<std::string>& args,
                 const std::string& outputName = "scanapp.out")
      : ScanAppProcess(std::string(VYR4_BINARY_DIR) + "/scanapp/app/Vyr4ScanApp", folder / "pub",
                       args, folder / outputName) {}
};
using StandIn = KelvoStandIn;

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

  StationProcess station(folder, {"127.0.0.1", std::to_string(server.hubPort()), "0", "0", "1"});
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

  StationProcess station(folder, {"127.0.0.1", std::to_string(server.hubPort()), "0", "0", "1"});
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
    StationProcess first(folder, {"127.0.0.1", "1"}, "first.out");
    ASSERT_TRUE(first.running());
    const std::filesystem::path lock = folder / "pub" / "Kelvo" / "Kelvo4x" / "Vyr4ScanApp.lock";
    ASSERT_TRUE(waitFor(
        [&] {
          std::ifstream in(lock);
          std::string pid;
          return std::getline(in, pid) && pid == std::to_string(first.pid());
        },
        kHangDeadline));

    StationProcess second(folder, {"127.0.0.1", "1"}, "second.out");
    EXPECT_EQ(second.exitStatus(kHangDeadline), std::optional<int>(1));
    EXPECT_NE(
        second.output().find("Vyr4ScanApp: cannot start: another Vyr4ScanApp (PID " +
                             std::to_string(first.pid()) + ") already runs on the data folder"),
        std::string::npos)
        << second.output();
    EXPECT_FALSE(first.exitStatus(std::chrono::milliseconds(0)).has_value());  // runs on

    first.terminate();
    EXPECT_EQ(first.exitStatus(kHangDeadline), std::optional<int>(0));
    StationProcess third(folder, {"127.0.0.1", "1"}, "third.out");  // the folder is free again
    EXPECT_FALSE(third.exitStatus(std::chrono::milliseconds(500)).has_value()) << third.output();
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vyr4::test
