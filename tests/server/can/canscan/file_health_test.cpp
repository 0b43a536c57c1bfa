// The CAN scanner's file-health run: the steps in order, the three repairs on a real customer
// folder, the run only while the scan is stopped, an exception ending the run, and no file
// left open afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "lib/can/recording_format.h"
#include "lib/history/vyr4x_fahrt_db.h"
#include "lib/text/convert.h"
#include "lib/time/datetime.h"
#include "scan_fixtures.h"
#include "server/can/canscan/vyr4_ovano_canscan.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;
using canscan_test::at;
using canscan_test::openFilesBelow;
using canscan_test::waitFor;

std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

class FileHealthRun : public ::testing::Test {
 protected:
  // The clock stands at 12:00 on 2024-04-10, an hour after the recordings written in the repair
  // test.
  FileHealthRun() : clock(at(2024, 4, 10, 12)) {
    char pattern[] = "/tmp/canscan_test_XXXXXX";
    dir = ::mkdtemp(pattern);
    // CustomerDir ends with a slash, and CustomerSel 1 selects a customer; the Init test sets 0 to
    // run without one.
    props.CustomerDir = utf2uni(dir.string() + "/");
    props.CustomerSel = 1;
  }
  ~FileHealthRun() override {
    // The scanner is destroyed before its folder is removed, so it no longer works on files being
    // deleted.
    scanner.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void start(std::function<OvanoProperties()> source = {}) {
    // The default source returns props at each call, so a change to props after start reaches the
    // scanner, as the Init test relies on.
    if (!source) source = [this] { return props; };
    scanner =
        std::make_unique<TVyr4OvanoCANscan>(source, clock, [this](const std::u16string& line) {
          // The callbacks lock mutex because the test reads steps and log lines while the scanner
          // may still report them.
          std::lock_guard guard(mutex);
          logLines.push_back(uni2utf(line));
        });
    scanner->setStepObserver([this](std::int32_t step) {
      std::lock_guard guard(mutex);
      steps.push_back(step);
      // running() is stored with each step so the test can show that no step ran during a scan.
      runningAtStep.push_back(scanner->running());
    });
    scanner->Start();
  }
  bool runDone() {
    // The run is over once the step falls back to 0; waitFor polls for it.
    return waitFor([this] { return scanner->GetFileHealthStep() == 0; });
  }
  std::vector<std::int32_t> seenSteps() {
    std::lock_guard guard(mutex);
    return steps;
  }

  std::string frameRecords(double t) {
    auto frame = std::make_unique<canmsg40_stuct>();
    frame->setLength(30);
    frame->setRxtime(t);
    frame->setCommand(155);
    frame->setChecksum(calccanchecksum(*frame));
    std::string bytes;
    // A 30-byte frame of command 155 with a valid checksum is turned into the recording's records
    // by appendRecords.
    appendRecords(*frame, bytes);
    return bytes;
  }

  fs::path dir;
  ManualClock clock;
  OvanoProperties props;
  std::mutex mutex;
  std::vector<std::int32_t> steps;
  std::vector<bool> runningAtStep;
  std::vector<std::string> logLines;
  std::unique_ptr<TVyr4OvanoCANscan> scanner;
};

TEST_F(FileHealthRun, RepairsTheThreeFilesInItsSteps) {
  const fs::path recording = dir / "CAN-Data" / candbname(at(2024, 4, 10, 11));
  const std::string frames = frameRecords(at(2024, 4, 10, 11)) + frameRecords(at(2024, 4, 10, 11));
  // Whole frame records followed by a torn tail; the events file and JobHist40.kvd get the same
  // treatment below.
  writeBytes(recording, frames + "garbage");
  vyr4xevent_struct e;
  e.code = 5;
  e.time = at(2024, 4, 10, 11);
  e.checksum = calcchecksum(e);
  const EventBytes eb = toBytes(e);
  const std::string event(reinterpret_cast<const char*>(eb.data()), eb.size());
  const fs::path events = dir / "Event-Data" / "Vyr20Events202404.kvd";
  writeBytes(events, event + event + "torn");
  TransportFields r;
  r.flags = 1;
  r.checksum = calctrchecksum(r);
  const TransportBytes rb = toBytes(r);
  const std::string record(reinterpret_cast<const char*>(rb.data()), rb.size());
  writeBytes(dir / "JobHist40.kvd", record + "torn");

  start();
  // The scanner is stopped: the run may be under way at once (step 1 right after the request
  // is the next test's, where a running scan holds it back).
  scanner->RequestFileHealth();
  ASSERT_TRUE(runDone());
  EXPECT_EQ(seenSteps(), (std::vector<std::int32_t>{2, 3, 4, 5, 6, 7, 8}));
  // Each file is cut back to its whole records, and a copy is set aside in a damaged folder:
  // beside the recording, beside the events, and in the customer folder for JobHist40.kvd.
  EXPECT_EQ(readBytes(recording), frames);
  EXPECT_EQ(readBytes(events), event + event);
  EXPECT_EQ(readBytes(dir / "JobHist40.kvd"), record);
  EXPECT_TRUE(fs::exists(dir / "CAN-Data" / "damaged" / recording.filename()));
  EXPECT_TRUE(fs::exists(dir / "Event-Data" / "damaged" / events.filename()));
  EXPECT_TRUE(fs::exists(dir / "damaged" / "JobHist40.kvd"));
  // Closing can lag behind the step count, so the check polls until no file below the folder is
  // open.
  EXPECT_TRUE(waitFor([this] { return openFilesBelow(dir) == 0; }));
}

TEST_F(FileHealthRun, RunsOnlyWhileTheScanIsStopped) {
  start();
  // Init returning 0 starts the scan, so the requested run waits at step 1 until Stop.
  ASSERT_EQ(scanner->Init(), 0);
  scanner->RequestFileHealth();
  EXPECT_EQ(scanner->GetFileHealthStep(), 1);
  scanner->Stop();
  ASSERT_TRUE(runDone());
  std::lock_guard guard(mutex);
  // All seven steps ran, and each saw the scan stopped.
  EXPECT_EQ(runningAtStep, std::vector<bool>(7, false));
}

TEST_F(FileHealthRun, InitWithoutCustomerKeepsTheScannerStopped) {
  props.CustomerSel = 0;
  start();
  // Without a customer Init returns 5 and the scan stays stopped; the same scanner starts once
  // props selects a customer.
  EXPECT_EQ(scanner->Init(), 5);
  EXPECT_FALSE(scanner->running());
  props.CustomerSel = 1;
  EXPECT_EQ(scanner->Init(), 0);
  EXPECT_TRUE(scanner->running());
}

TEST_F(FileHealthRun, AnExceptionEndsTheRunWithALogLine) {
  start([this]() -> OvanoProperties {
    // scanner stays null until make_unique returns, so the source must not touch it while the
    // constructor may be calling it; from step 2 on it throws.
    if (scanner && scanner->GetFileHealthStep() >= 2) throw std::runtime_error("settings gone");
    return props;
  });
  scanner->RequestFileHealth();
  ASSERT_TRUE(runDone());
  std::lock_guard guard(mutex);
  ASSERT_EQ(logLines.size(), 1u);
  EXPECT_NE(logLines[0].find("settings gone"), std::string::npos);
  // The exception ends the run at step 2: no later step is reported, and the single log line
  // carries its message.
  EXPECT_EQ(steps, std::vector<std::int32_t>{2});
}

}  // namespace
}  // namespace vyr4
