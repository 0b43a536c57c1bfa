// The scan station against the real MariaDB server behind a fault relay, with short language
// texts ("t" and the number) for the station's own messages, and what the scan host receives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "database_station_env.h"
#include "tests/fixtures/mariadb/fault_relay.h"
#include "tests/lib/lang/language_test_files.h"

namespace vyr4::test {

class RelayStationTest : public DatabaseStationTest {
 protected:
  using Mode = FaultRelay::Mode;

  void SetUp() override {
    DatabaseStationTest::SetUp();
    relay_ = std::make_unique<FaultRelay>(server_->port());
    ASSERT_NE(relay_->port(), 0);
    LanguageFileBytes file;
    for (int n : {689, 714, 715, 716, 717, 718, 719, 730, 731, 732, 733, 734, 735, 736, 740, 741, 742})
      file.add(static_cast<std::uint16_t>(n), 0, u"t" + utf2uni(std::to_string(n)));
    file.writeTo(dir_ / "home" / kMainLanguageFile);
    station().basic().loadlang(0, 0);
  }
  void TearDown() override {
    DatabaseStationTest::TearDown();  // the station first: its link goes through the relay
    relay_.reset();
  }

  std::u16string text(int number) { return u"t" + utf2uni(std::to_string(number)); }
  // The scan host's parameters: the database behind the relay.
  void parameters() { DatabaseStationTest::parameters(relay_->port()); }
  void scan(const std::u16string& code) { typeScan(station(), code); }
  void scanAll(const std::vector<std::u16string>& codes) {
    for (const auto& code : codes) scan(code);
    settle();
  }
  void tab(int sheet) {
    station().form().PageControl1.selectTab(sheet);
    settle();
  }
  // The first column of a root query's result.
  std::string query(const std::string& sql) {
    std::string value;
    EXPECT_TRUE(server_->rootQuery(sql, &value)) << server_->error();
    return value;
  }
  // "ContentID:CID_int:State" of every row, in `cnt` order.
  std::string rows() {
    return query(
        "SELECT IFNULL(GROUP_CONCAT(ContentID, ':', CID_int, ':', State ORDER BY cnt), '') FROM "
        "vyr4mdb.carriercontent");
  }
  // The check-in and check-out messages the scan host has (after the station's "newcon="),
  // each up to its "chktime="; once at least `expected` have come, with any close behind them.
  std::vector<std::string> messages(std::size_t expected = 0) {
    EXPECT_TRUE(pumpUntil(loop_, [&] { return received().size() >= expected; }));
    loop_.runFor(std::chrono::milliseconds(50));
    return received();
  }
  std::vector<std::string> received() const {
    std::vector<std::string> out;
    for (const auto& text : scanHost_.texts(3)) {
      if (text.rfind("newcon=", 0) != 0) out.push_back(text.substr(0, text.find("chktime=")));
    }
    return out;
  }
  // Seconds of the window's timer, each with what it started, until `done` (at most a minute
  // of them: the keep-alive opens a lost table every 5 s).
  bool secondsUntil(const std::function<bool()>& done) {
    for (int seconds = 0; seconds < 60 && !done(); ++seconds) {
      clock_.advanceMs(1000);
      station().form().Timer1.fire();
      settle();
    }
    return done();
  }

  std::unique_ptr<FaultRelay> relay_;
};

}  // namespace vyr4::test
