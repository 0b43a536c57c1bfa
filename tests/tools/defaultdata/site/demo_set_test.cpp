// The demo data set as a fresh customer folder receives it: the same bytes every time, and
// the real CAN scanner and event scanner build one transport record per scripted transport.
#include "tools/defaultdata/site/demo_set.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include "lib/history/vyr4x_fahrt_db.h"
#include "lib/text/convert.h"
#include "server/can/canscan/vyr4_ovano_canscan.h"
#include "server/can/eventscan/vyr4_ovano_eventscan.h"
#include "server/core/main/default_data.h"
#include "tests/fixtures/hub_test_client.h"
#include "tools/defaultdata/site/demo_site.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "demo_set_test_XXXXXX").string();
    // If `mkdtemp` fails, the path stays empty and later file operations in the test fail.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // Removal errors are dropped so the destructor does not throw.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::map<fs::path, std::string> FilesBelow(const fs::path& folder) {
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // Maps each regular file's path, relative to `folder`, to its bytes, so two folders compare by
    // names and contents.
    files[fs::relative(entry.path(), folder)] = {std::istreambuf_iterator<char>(in), {}};
  }
  return files;
}

std::uint32_t HistoryRecords(const fs::path& customer) {
  std::error_code ec;
  const auto size = fs::file_size(customer / "JobHist40.kvd", ec);
  // Counts whole records from the file size: a file of 3 * kTransportSize bytes gives 3. A missing
  // file gives 0.
  return ec ? 0 : static_cast<std::uint32_t>(size / kTransportSize);
}

TEST(DemoSet, IsTheSameEveryTimeAndSmall) {
  TempFolder one;
  TempFolder two;
  std::string error;
  ASSERT_TRUE(demo::WriteDemoSet(one.path() / "demo", error)) << error;
  ASSERT_TRUE(demo::WriteDemoSet(two.path() / "demo", error)) << error;
  const auto files = FilesBelow(one.path() / "demo");
  // Two writes into separate folders must give the same names and the same bytes.
  EXPECT_EQ(files, FilesBelow(two.path() / "demo"));
  std::size_t bytes = 0;
  for (const auto& [name, content] : files) bytes += content.size();
  // The whole set must stay under 2 << 20 bytes, that is 2 MiB.
  EXPECT_LT(bytes, 2u << 20);
  EXPECT_TRUE(files.count("demo.kvd"));
  EXPECT_TRUE(files.count("Event-Data/Vyr20Events202603.kvd"));
  EXPECT_TRUE(files.count("CAN-Data/Vyr3xCAN2026030206.CAN3"));
}

TEST(DemoSet, TheScannersBuildOneRecordPerScriptedTransport) {
  TempFolder program;
  TempFolder data;
  std::string error;
  ASSERT_TRUE(demo::WriteDemoSet(program.path() / "demo", error)) << error;
  const fs::path customer = data.path() / "customer";
  fs::create_directories(customer);
  // Copies the program folder's demo set into the customer folder and returns its log lines, one
  // of which must report the copy.
  const auto lines = PlaceDefaultData({program.path(), data.path(), customer});
  ASSERT_NE(std::find(lines.begin(), lines.end(), u"DemoData = Defaults copy ok"), lines.end());
  // The size of the shipped event file before any scanner runs, compared again at the end.
  const auto events = fs::file_size(customer / "Event-Data" / "Vyr20Events202603.kvd");

  std::mutex mutex;
  OvanoProperties props;
  props.CustomerDir = utf2uni(customer.string() + "/");
  props.CustomerSel = 1;
  const auto source = [&] {
    // The scanners get a copy of `props`, taken under the lock.
    std::lock_guard guard(mutex);
    return props;
  };
  const std::vector<demo::Transport> script = demo::Transports();
  {
    TVyr4OvanoCANscan can(source, systemClock(), [](const std::u16string&) {});
    TVyr4OvanoEventScan scanner(source);
    can.Start();
    scanner.Start();
    ASSERT_EQ(can.Init(), 0);
    ASSERT_EQ(scanner.Init(), 0);
    TVyr4xFahrtDB reader;
    reader.fahrtdbinit(customer.string() + "/");
    // Waits until the record count matches the script, the last record can be read, and that
    // record is closed.
    ASSERT_TRUE(hubtest::WaitFor(
        [&] {
          xtransport40 last;
          return HistoryRecords(customer) == script.size() &&
                 reader.readfahrt(last, trread::kAt, demo::kTransports - 1) == 0 &&
                 (last.flags & trflag::kClosed) != 0;
        },
        test::kHangDeadline))
        << HistoryRecords(customer) << " records";
    // The reader is closed before the block ends and the scanners are destroyed.
    reader.closeall();
  }
  EXPECT_EQ(HistoryRecords(customer), script.size());
  // The event file has not grown, so the scanner added no events on top of the shipped ones.
  EXPECT_EQ(fs::file_size(customer / "Event-Data" / "Vyr20Events202603.kvd"), events)
      << "the CAN scanner resumes behind the shipped events";
  TVyr4xFahrtDB reader;
  reader.fahrtdbinit(customer.string() + "/");
  for (std::uint32_t n = 0; n < script.size(); ++n) {
    const demo::Transport& t = script[n];
    xtransport40 r;
    ASSERT_EQ(reader.readfahrt(r, trread::kAt, n), 0);
    SCOPED_TRACE(n);
    EXPECT_EQ(r.tan, t.tan);
    // Zone in the high byte, stop in the low byte: zone 2 and stop 5 give 0x0205.
    EXPECT_EQ(r.station, (t.zone << 8) | t.from);
    EXPECT_EQ(r.target, (t.zone << 8) | t.to);
    EXPECT_EQ(r.startTime, t.start);
    EXPECT_EQ(r.lastTime, t.arrival);
    // Each record must be both arrived and closed, with no other flag set.
    EXPECT_EQ(r.flags, trflag::kArrived | trflag::kClosed);
  }
}

}  // namespace
}  // namespace vyr4
