// The scan station with its database behind a fault relay (tests/fixtures/mariadb/fault_relay.h):
// the scan host's parameters name the relay's port, so the test decides what the link does.
#pragma once

#include <memory>

#include "database_station_env.h"
#include "tests/fixtures/mariadb/fault_relay.h"

namespace vyr4::test {

class RelayedStationTest : public DatabaseStationTest {
 protected:
  using Mode = FaultRelay::Mode;

  void SetUp() override {
    DatabaseStationTest::SetUp();
    relay_ = std::make_unique<FaultRelay>(server_->port());
    ASSERT_NE(relay_->port(), 0);
  }
  void TearDown() override {
    DatabaseStationTest::TearDown();  // the station first: its link goes through the relay
    relay_.reset();
  }

  // The scan host's parameters: the database behind the relay.
  void parameters() { DatabaseStationTest::parameters(relay_->port()); }

  std::unique_ptr<FaultRelay> relay_;
};

}  // namespace vyr4::test
