// End to end through the real hub, gateway, CAN scanner and event scanner on one customer
// folder, with a fake controller streaming transports (start block, arrival, end) while a
// folder or file in the way of the recordings or the events cannot be written, and after it
// is mended. Every transport whose frames were recorded reaches the history exactly once, and
// the operator lines hold one failure line and one recovery line for each part that failed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "lib/history/vyr4x_fahrt_db.h"
#include "lib/text/convert.h"
#include "lib/time/clock.h"
#include "scan_fixtures.h"
#include "server/can/canscan/vyr4_ovano_canscan.h"
#include "server/can/eventscan/vyr4_ovano_eventscan.h"
#include "server/can/gateway/tvyr4_sorel.h"
#include "server/core/hub/ovano_cs.h"
#include "tests/fixtures/ccnet/fake_cc_network.h"
#include "tests/fixtures/history_records.h"
#include "tests/fixtures/no_disk_space.h"
#include "tests/fixtures/obey_permissions.h"
#include "tests/server/can/gateway/gateway_test_util.h"

namespace vyr4 {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using canscan_test::Customer;
using canscan_test::waitFor;
using gwtest::CcFrame;
using test::FakeCc;
using test::FakeCcNetwork;

constexpr std::uint8_t kZone = 3;
constexpr std::uint32_t kPerPhase = 40;

std::uint32_t tanOf(std::uint32_t n) {
  return gwtest::TransportTan(n);
}

std::string transportFrames(std::uint32_t n) {
  return gwtest::TransportFrames(n, kZone);
}

// The TAN a recorded frame of a transport carries (0 for other frames).
std::uint32_t tanIn(const canmsg40_stuct& f) {
  const auto be = [&](std::size_t at) {
    return (std::uint32_t{f.b[at]} << 24) | (std::uint32_t{f.b[at + 1]} << 16) |
           (std::uint32_t{f.b[at + 2]} << 8) | f.b[at + 3];
  };
  switch (f.command()) {
    case 201:
    case 151:
      return be(27);
    case 165:
      return be(26);
    default:
      return 0;
  }
}

// How often each transport frame (command, TAN) stands in the recordings.
std::map<std::pair<int, std::uint32_t>, int> recordedFrames(const Customer& customer) {
  std::map<std::pair<int, std::uint32_t>, int> found;
  TVyr4xCAN can;
  can.caninit(customer.dir(), 0);
  auto f = std::make_unique<canmsg40_stuct>();
  for (CanReadResult r = can.readcan(*f, canread::kFirst, 0, 0); r == CanReadResult::Ok;
       r = can.readcan(*f, canread::kNext, 0, 0)) {
    if (const std::uint32_t tan = tanIn(*f); tan != 0) ++found[{f->command(), tan}];
  }
  return found;
}

// The flags of every record of the history, by TAN.
std::map<std::uint32_t, std::vector<std::uint16_t>> historyRecords(const Customer& customer) {
  std::map<std::uint32_t, std::vector<std::uint16_t>> records;
  for (const auto& [tan, record] : test::HistoryByTan(customer.dir()))
    records[tan].push_back(record.flags);
  return records;
}

bool closedInHistory(const Customer& customer, std::uint32_t n) {
  const auto records = historyRecords(customer);
  const auto it = records.find(tanOf(n));
  return it != records.end() && (it->second.back() & trflag::kClosed) != 0;
}

// What a part says when it begins to fail and when it works again.
struct Saying {
  const char* failure;
  const char* recovery;
};
constexpr Saying kSayings[] = {
    {"CAN-File Error: ", "CAN-File written again: "},
    {"CAN-Scan: device events cannot be stored: ", "CAN-Scan: device events are stored again"},
    {"Event-Scan: the transport history cannot be written: ",
     "Event-Scan: the transport history is written again"},
    {"Vyr4xMaxTAN.kvd could not be written", "Vyr4xMaxTAN.kvd written again"},
};

// The hub, the gateway and both scanners on one customer folder, and controller 7 linked.
class Chain {
 public:
  Chain(FakeCcNetwork& net, const Customer& customer, bool armCanScan)
      : ports_{0, FakeCcNetwork::FreePort(SOCK_DGRAM), FakeCcNetwork::FreePort(SOCK_DGRAM)} {
    hub_.Init(HubConfig{0, 0, "127.0.0.1"});
    EXPECT_TRUE(hub_.Start());
    EXPECT_TRUE(waitFor([&] { return hub_.HubPort() != 0 && hub_.CanPort() != 0; }));
    ports_.canPort = hub_.CanPort();
    props_ = gwtest::LinkingSettings(ports_, customer.dir());
    const auto source = [this] { return props_; };
    const auto log = [](const std::u16string&) {};
    const auto shown = [this](const std::u16string& line) {
      std::lock_guard guard(mutex_);
      lines_.push_back(uni2utf(line));
    };
    sorel_ = std::make_unique<TVyr4Sorel>(source,
                                          SorelOptions{nullptr, [](const std::string&) {}, shown});
    canScan_ = std::make_unique<TVyr4OvanoCANscan>(source, systemClock(), log, shown);
    eventScan_ = std::make_unique<TVyr4OvanoEventScan>(source, systemClock(), log, shown);
    sorel_->Start();
    canScan_->Start();
    eventScan_->Start();
    EXPECT_EQ(sorel_->Init(), 0);
    if (armCanScan) ArmCanScan();
    EXPECT_EQ(eventScan_->Init(), 0);
    cc_ = std::make_unique<FakeCc>(net, 7, ports_);
    linked_ = cc_->ok() && cc_->SendDatagram(gwtest::Registration(7, '1', 0, {kZone})) &&
              cc_->Accept(0) && cc_->NextFrame(0).has_value();
  }
  ~Chain() {
    canScan_->Stop();
    eventScan_->Stop();
    sorel_->Stop();
  }

  bool linked() const { return linked_; }
  void ArmCanScan() { EXPECT_EQ(canScan_->Init(), 0); }
  // Transports first .. first + count - 1, after a frame of no transport.
  // Waits until the gateway has handled them all (recorded or not).
  bool Send(std::uint32_t first, std::uint32_t count) {
    std::string bytes = CcFrame(30, 81, {}, 0x1501);
    for (std::uint32_t n = first; n < first + count; ++n) bytes += transportFrames(n);
    if (!cc_->Send(0, bytes)) return false;
    sent_ += 1 + 3 * count;
    if (!waitFor([&] {
          taken_ += static_cast<std::uint64_t>(sorel_->TakeStatistic(GatewayEngine::kFramesSlot));
          return taken_ >= sent_;
        })) {
      return false;
    }
    (void)sorel_->GetCCOfNode(0);  // under the gateway lock: the burst has reached the file
    return true;
  }
  std::vector<std::string> lines() {
    std::lock_guard guard(mutex_);
    return lines_;
  }
  bool Said(const std::string& part) {
    for (const std::string& line : lines()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  test::CcPorts ports_;
  OvanoProperties props_;  // set before the threads start, read only afterwards
  TVyr4OvanoCS hub_;
  std::unique_ptr<TVyr4Sorel> sorel_;
  std::unique_ptr<TVyr4OvanoCANscan> canScan_;
  std::unique_ptr<TVyr4OvanoEventScan> eventScan_;
  std::unique_ptr<FakeCc> cc_;
  bool linked_ = false;
  std::uint64_t sent_ = 0;   // frames sent on the link
  std::uint64_t taken_ = 0;  // frames the gateway took from it
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct FolderFault {
  const char* name;
  // Done to the customer folder before the chain starts (none for the full disk).
  std::function<void(const fs::path&)> fault;
  std::function<void(const fs::path&)> mend;
  // The disk fills once the first transports are recorded, before the CAN scanner has
  // derived their events; it is freed again afterwards.
  bool fullDisk;
  // The transports sent while the fault lasts are not recorded.
  bool recordingFails;
  std::vector<const char*> said;  // failures that must be said
};

void makeFolder(const fs::path& folder, fs::perms perms) {
  fs::create_directories(folder);
  fs::permissions(folder, perms);
}

// The current and the next hour's recording names; the current and the next month's event
// file names (a test that crosses into the next hour or month meets the fault there too).
std::vector<std::string> recordingNames() {
  const double now = systemClock().now();
  return {candbname(now), candbname(now + 1.0 / 24)};
}
std::vector<std::string> eventFileNames() {
  const double now = systemClock().now();
  return {eventdbname(now, now), eventdbname(now + 28, now + 28), eventdbname(now + 31, now + 31)};
}

// Folders stand where the files `names` of the customer's `folder` belong.
FolderFault filesAreFolders(const char* name, const char* folder,
                            std::vector<std::string> (*names)(), bool recordingFails,
                            const char* said) {
  return {name,
          [=](const fs::path& c) {
            for (const std::string& file : names()) fs::create_directories(c / folder / file);
          },
          [=](const fs::path& c) {
            for (const std::string& file : names()) fs::remove(c / folder / file);
          },
          false,
          recordingFails,
          {said}};
}

const FolderFault kFaults[] = {
    {"EventDataFullThenFree",
     {},
     {},
     true,
     false,
     {"CAN-Scan: device events cannot be stored: ", "CAN-File Error: "}},
    {"EventDataReadOnly",
     [](const fs::path& c) { makeFolder(c / "Event-Data", fs::perms(0555)); },
     [](const fs::path& c) { fs::permissions(c / "Event-Data", fs::perms(0755)); },
     false,
     false,
     {"CAN-Scan: device events cannot be stored: "}},
    {"EventDataIsAFile",
     [](const fs::path& c) { std::ofstream(c / "Event-Data") << "x"; },
     [](const fs::path& c) { fs::remove(c / "Event-Data"); },
     false,
     false,
     {"CAN-Scan: device events cannot be stored: "}},
    filesAreFolders("MonthFileIsAFolder", "Event-Data", eventFileNames, false,
                    "CAN-Scan: device events cannot be stored: "),
    {"CanDataNotWritable",
     [](const fs::path& c) { makeFolder(c / "CAN-Data", fs::perms(0555)); },
     [](const fs::path& c) { fs::permissions(c / "CAN-Data", fs::perms(0755)); },
     false,
     true,
     {"CAN-File Error: "}},
    filesAreFolders("HourFileIsAFolder", "CAN-Data", recordingNames, true, "CAN-File Error: "),
};

void PrintTo(const FolderFault& fault, std::ostream* out) {
  *out << fault.name;
}

class FolderFaults : public testing::TestWithParam<FolderFault> {};

TEST_P(FolderFaults, EveryRecordedTransportReachesTheHistoryOnce) {
  const FolderFault& c = GetParam();
  std::string why;
  const std::unique_ptr<FakeCcNetwork> net = FakeCcNetwork::Create(&why);
  if (!net) GTEST_SKIP() << why;
  Customer customer;
  if (c.fault) c.fault(customer.path());
  test::ObeyPermissions obey;
  std::optional<test::NoDiskSpace> full;
  std::vector<std::uint32_t> lost;  // transports sent while the recording failed
  std::uint32_t next = 1;
  {
    Chain chain(*net, customer, !c.fullDisk);
    ASSERT_TRUE(chain.linked());
    if (c.fullDisk) {
      // Recorded, not yet derived: then the disk is full when the scanner stores their events.
      ASSERT_TRUE(chain.Send(next, kPerPhase));
      next += kPerPhase;
      ASSERT_TRUE(waitFor([&] { return recordedFrames(customer).size() == 3 * kPerPhase; }));
      full.emplace();
      chain.ArmCanScan();
    }
    for (std::uint32_t n = next; n < next + kPerPhase; ++n) {
      if (c.recordingFails || c.fullDisk) lost.push_back(n);
    }
    ASSERT_TRUE(chain.Send(next, kPerPhase));
    next += kPerPhase;
    for (const char* failure : c.said) {
      EXPECT_TRUE(waitFor([&] { return chain.Said(failure); })) << failure;
    }
    if (full) full->Restore();
    if (c.mend) c.mend(customer.path());
    ASSERT_TRUE(chain.Send(next, kPerPhase));
    next += kPerPhase;
    EXPECT_TRUE(waitFor([&] { return closedInHistory(customer, next - 1); }));

    // Each part that failed said so once, and once that it works again; nothing else is said.
    const std::vector<std::string> lines = chain.lines();
    std::map<std::string, std::pair<int, int>> counts;  // failure: (failures, recoveries)
    for (const std::string& line : lines) {
      // A folder named as the next hour's recording stands, by its name, for newer data than
      // the clock's: the gateway may say that the clock stands behind it.
      if (line.rfind("CAN-File: the clock (", 0) == 0) continue;
      const auto saying = std::find_if(std::begin(kSayings), std::end(kSayings), [&](auto& s) {
        return line.rfind(s.failure, 0) == 0 || line.rfind(s.recovery, 0) == 0;
      });
      if (saying == std::end(kSayings)) {
        ADD_FAILURE() << "unexpected line: " << line;
        continue;
      }
      auto& [failures, recoveries] = counts[saying->failure];
      ++(line.rfind(saying->failure, 0) == 0 ? failures : recoveries);
    }
    for (const auto& [failure, count] : counts) {
      EXPECT_EQ(count.first, 1) << failure;
      EXPECT_EQ(count.second, 1) << failure;
    }
    for (const char* failure : c.said) EXPECT_EQ(counts[failure].first, 1) << failure;
  }

  // Every transport whose frames were recorded (each once) is in the history once: started,
  // arrived and ended. What was never recorded is not there.
  const auto recorded = recordedFrames(customer);
  for (const auto& [frame, times] : recorded) EXPECT_EQ(times, 1) << frame.second;
  const auto records = historyRecords(customer);
  std::uint32_t whole = 0;
  for (std::uint32_t n = 1; n < next; ++n) {
    SCOPED_TRACE(n);
    int frames = 0;
    for (const int command : {201, 165, 151}) frames += recorded.count({command, tanOf(n)}) != 0;
    const auto it = records.find(tanOf(n));
    const std::size_t inHistory = it == records.end() ? 0 : it->second.size();
    const bool wasLost = std::count(lost.begin(), lost.end(), n) != 0;
    EXPECT_EQ(frames, wasLost ? 0 : 3);
    if (frames == 3) {
      ++whole;
      ASSERT_EQ(inHistory, 1u);
      EXPECT_EQ(it->second[0], trflag::kArrived | trflag::kClosed);
    } else if (frames == 0) {
      EXPECT_EQ(inHistory, 0u);
    }
  }
  EXPECT_EQ(whole, next - 1 - lost.size());
}

INSTANTIATE_TEST_SUITE_P(Faults, FolderFaults, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FolderFault>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vyr4
