// The scan station linked to the real hub with a fake scan host, scanning with the given
// location and user, its database a real MariaDB server (one per test suite, its table emptied
// for every test) whose password the station's INI file holds.
#pragma once

#include <memory>
#include <string>

#include "lib/ini/ini_file.h"
#include "station_env.h"
#include "tests/fixtures/mariadb/mariadb_server.h"
#include "tests/fixtures/test_hub.h"

namespace vyr4::test {

class DatabaseStationTest : public StationTest {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<MariaDbServer>("pw"); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    StationTest::SetUp();
    ASSERT_TRUE(server_->running() || server_->start()) << server_->error();
    ASSERT_TRUE(server_->rootQuery("TRUNCATE vyr4mdb.carriercontent")) << server_->error();
    password("pw");
    ASSERT_TRUE(pumpUntil(loop_, [&] { return hub_.port() != 0; }));
    ASSERT_TRUE(scanHost_.connect(loop_, hub_.port()));
    restarted();
  }

  // A new station in the same folder (the old one ended first), linked and scanning.
  Station& restarted() {
    station_.reset();
    const std::size_t texts = scanHost_.texts(3).size();
    Station& s = started({u"127.0.0.1", utf2uni(std::to_string(hub_.port()))});
    EXPECT_TRUE(pumpUntil(loop_, [&] {
      return s.OvCon.OvConnect.Connected() == 3 && scanHost_.texts(3).size() == texts + 1;
    }));
    s.rights = TMain::kRightScan;
    s.location = u"Lab";
    s.userName = u"Anna";
    return s;
  }

  // A server that ended by itself (a crash) fails the test with its report, whatever the
  // test's own checks saw of it.
  void TearDown() override {
    EXPECT_FALSE(server_->endedOnItsOwn()) << server_->error();
    StationTest::TearDown();
  }

  Station& station() { return *station_; }
  void password(const std::string& pw) {
    TVyr4xIni ini(utf2uni(iniFile().string()));
    ini.WriteRawString(u"Database", u"Password", pw);
    ASSERT_TRUE(ini.UpdateFile());
  }
  // The scan host's parameters: the database at `port`.
  void parameters(std::uint16_t port) {
    station().ApplyGlobalParameters(u"globalpar=1;Port=" + utf2uni(std::to_string(port)) + u";");
    settle();
  }
  // The station has shown every answer of the database it waited for. The deadline covers
  // the link's time-outs (a connect of 3 s and a read of 10 s, twice): only a hang misses it.
  void settle() {
    const auto deadline = std::chrono::steady_clock::now() + kHangDeadline;
    while (station().databaseWaiting() || station().SQL.KeepAliveRunning()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      loop_.runFor(5ms);
    }
  }

  inline static std::unique_ptr<MariaDbServer> server_;
  TestHub hub_{clock_};
  HubPeer scanHost_{loop_, 28};
};

}  // namespace vyr4::test
