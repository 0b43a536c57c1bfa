// The CAN scanner thread: following recordings while they grow, the record cap with a stop
// served between steps, an Init during a step, and no file held while stopped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "lib/text/convert.h"
#include "scan_fixtures.h"
#include "server/can/canscan/vyr4_ovano_canscan.h"

namespace vyr4 {
namespace {

using namespace canscan_test;
namespace fs = std::filesystem;

const double kHour = at(2024, 3, 5, 14);

class ScannerThread : public ::testing::Test {
 protected:
  OvanoProperties propsOf(const Customer& customer) {
    OvanoProperties p;
    p.CustomerDir = utf2uni(customer.dir());
    p.CustomerSel = 1;
    return p;
  }
  void start() {
    scanner = std::make_unique<TVyr4OvanoCANscan>(
        [this] {
          std::lock_guard guard(mutex);
          return props;
        },
        systemClock(), [](const std::u16string&) {});
    scanner->setScanObserver([this](const ScanEngine::Step& step) {
      if (onStep) onStep(step);
    });
    scanner->Start();
  }
  // Starts the scanner on a customer with three recorded frames and waits for their events.
  void startScanning(const Customer& customer) {
    customer.recordRun(kHour, 1, 3);
    use(customer);
    start();
    ASSERT_EQ(scanner->Init(), 0);
    ASSERT_TRUE(waitFor([&] { return customer.events().size() == 3; }));
  }
  void use(const Customer& customer) {
    std::lock_guard guard(mutex);
    props = propsOf(customer);
  }
  ~ScannerThread() override { scanner.reset(); }

  std::mutex mutex;
  OvanoProperties props;
  std::function<void(const ScanEngine::Step&)> onStep;
  std::atomic<bool> switched{false};
  std::unique_ptr<TVyr4OvanoCANscan> scanner;
};

TEST_F(ScannerThread, FollowsARecordingWhileItGrows) {
  Customer customer;
  startScanning(customer);
  customer.record(*frame(kHour + 10 / 86400.0, 4));
  ASSERT_TRUE(waitFor([&] { return customer.events().size() == 4; }));
  customer.record(*frame(kHour + 11 / 86400.0, 5));
  ASSERT_TRUE(waitFor([&] { return customer.events().size() == 5; }));
  EXPECT_EQ(customer.eventAddresses(), (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
  scanner->Stop();
  EXPECT_TRUE(waitFor([&] { return openFilesBelow(customer.path()) == 0; }));
}

TEST_F(ScannerThread, AStopIsServedBetweenCappedSteps) {
  Customer customer;
  customer.recordRun(kHour, 1, 25001);
  use(customer);
  std::atomic<int> capped{0};
  onStep = [&](const ScanEngine::Step& step) {
    if (step.capped && ++capped == 1) scanner->Stop();
  };
  start();
  ASSERT_EQ(scanner->Init(), 0);
  ASSERT_TRUE(waitFor([&] { return capped.load() == 1 && !scanner->running(); }));
  ASSERT_TRUE(waitFor([&] { return openFilesBelow(customer.path()) == 0; }));
  EXPECT_EQ(capped.load(), 1);
  EXPECT_EQ(customer.events().size(), ScanEngine::kMaxRecords + 1);  // the oldest record's too
  // Started again, it resumes after the last stored event.
  onStep = {};
  ASSERT_EQ(scanner->Init(), 0);
  ASSERT_TRUE(waitFor([&] { return customer.events().size() == 25001; }));
}

// An Init that arrives while a step runs restarts the scan for the new customer.
TEST_F(ScannerThread, AnInitDuringAStepIsNotLost) {
  Customer first;
  Customer second;
  first.recordRun(kHour, 1, 3);
  second.recordRun(kHour, 11, 13);
  use(first);
  // The scanner goes on stepping until the fixture ends it, after this body's locals are gone:
  // the observer keeps its flag in the fixture.
  onStep = [&](const ScanEngine::Step&) {
    if (!switched.exchange(true)) {
      use(second);
      scanner->Init();
    }
  };
  start();
  ASSERT_EQ(scanner->Init(), 0);
  ASSERT_TRUE(waitFor([&] { return second.events().size() == 3; }));
  EXPECT_EQ(second.eventAddresses(), (std::vector<std::uint16_t>{11, 12, 13}));
  // The observer reads `switched`: the thread ends before the flag does.
  scanner.reset();
}

TEST_F(ScannerThread, InitWithoutCustomerHoldsNoFile) {
  Customer customer;
  startScanning(customer);
  {
    std::lock_guard guard(mutex);
    props.CustomerSel = 0;
  }
  EXPECT_EQ(scanner->Init(), 5);
  EXPECT_FALSE(scanner->running());
  EXPECT_TRUE(waitFor([&] { return openFilesBelow(customer.path()) == 0; }));
}

}  // namespace
}  // namespace vyr4
