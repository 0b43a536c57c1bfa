// One client flooding a service with frames that each ask for a log line: another client's
// login is still answered promptly, and the logs grow by a few lines a second, not per frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hub_peers.h"
#include "server_process.h"

namespace vyr4::test {
namespace {

using namespace std::chrono_literals;

std::uintmax_t LogBytes(const std::filesystem::path& folder) {
  std::uintmax_t total = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    total += entry.file_size(error);
  return total;
}

std::string Hex2(int value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(value >> 4) & 15], kDigits[value & 15]};
}

struct Flood {
  const char* name;
  std::uint8_t kind;  // the flooding client's kind
  std::uint8_t type;  // the frames' message type
  // The n-th frame's text.
  std::string (*text)(long n);
};

const Flood kFloods[] = {
    {"login", 28, hubmsg::kLogin,
     [](long) { return std::string("ClID=00000000000000F1;login=Nobody;pwd=1234;"); }},
    {"refused record", 20, hubmsg::kText,
     [](long) { return std::string("cmd=user;usernr=99999;active=2;name=Flood;"); }},
    {"activity line", 28, hubmsg::kLogin,
     [](long n) {
       return "ClID=00000000000000F1;activity=Flood;App=ScanApp;n=" + std::to_string(n) + ";";
     }},
    // Every controller's key ring in turn, so keys keep being queued.
    {"key press", 3, hubmsg::kText,
     [](long n) { return "ProgKey-" + Hex2(static_cast<int>(n % 254 + 1)) + "05"; }},
};

// Sends the flood's frames from its own connection until stopped, kFramesPerSecond (a line
// per frame at this rate used to fill the logs by megabytes and hold up the other logins),
// and reads what comes back as a client does.
class Flooder {
 public:
  static constexpr long kFramesPerSecond = 5'000;

  Flooder(int port, const Flood& flood) : flood_(flood) {
    opened_ = client_.Open(port, flood.kind);
    if (opened_) {
      thread_ = std::thread([this] { Run(); });
      reader_ = std::thread([this] { Drain(); });
    }
  }
  ~Flooder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (reader_.joinable()) reader_.join();
  }
  bool opened() const { return opened_; }
  long sent() const { return sent_; }

 private:
  void Run() {
    constexpr long kPerTick = kFramesPerSecond / 100;
    auto next = std::chrono::steady_clock::now();
    for (long n = 0; !stop_;) {
      for (long end = n + kPerTick; n < end; ++n) {
        if (!client_.Send(flood_.text(n), flood_.type)) return;
      }
      sent_ = n;
      next += 10ms;
      std::this_thread::sleep_until(next);
    }
  }
  void Drain() {
    while (!stop_) (void)client_.NextText("\xFF", 100ms, 0xFF);
  }

  const Flood& flood_;
  Client client_;
  bool opened_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<long> sent_{0};
  std::thread thread_;
  std::thread reader_;
};

// A login of another connection is answered while one connection floods the services; the
// logs grow by a bounded amount.
TEST(ServiceFloods, AnotherLoginIsAnsweredAndTheLogsStaySmall) {
  constexpr auto kFloodTime = 3s;
  // The services answer within a few hundred milliseconds under these floods; the check is
  // generous so that a loaded test machine does not fail it.
  constexpr auto kAnswerWithin = 1000ms;
  constexpr std::uintmax_t kMaxLogGrowth = 64 * 1024;  // per flood; was megabytes

  ServerProcess server{false};
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(server.waitForCustomerSelected(60s)) << server.output();
  const std::filesystem::path logs = server.dataFolder() / "Kelvo-Logfiles";
  Client probe;
  ASSERT_TRUE(probe.Open(server.hubPort(), 28));
  const auto login = [&] {
    return probe.Send("ClID=00000000000000AB;login=Probe;pwd=1;", hubmsg::kLogin);
  };
  // The user service answers once its data is loaded.
  ASSERT_TRUE(waitFor([&] { return login() && probe.NextText("", 1s, hubmsg::kLogin); }, 30s))
      << server.output();

  for (const Flood& flood : kFloods) {
    SCOPED_TRACE(flood.name);
    const std::uintmax_t before = LogBytes(logs);
    Flooder flooder(server.hubPort(), flood);
    ASSERT_TRUE(flooder.opened());
    const auto end = std::chrono::steady_clock::now() + kFloodTime;
    int probes = 0;
    while (std::chrono::steady_clock::now() < end) {
      ASSERT_TRUE(login());
      EXPECT_TRUE(probe.NextText("", kAnswerWithin, hubmsg::kLogin).has_value())
          << "probe " << probes << " after " << flooder.sent() << " flood frames";
      ++probes;
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_GT(flooder.sent(), 1000);
    const std::uintmax_t grown = LogBytes(logs) - before;
    EXPECT_LT(grown, kMaxLogGrowth) << flooder.sent() << " flood frames";
  }
  EXPECT_NE(server.log("UserActivityLog").find("Repeated lines left out: "), std::string::npos);
  EXPECT_NE(server.log("Kelvo4_Ovano").find("x \"Change;ProgSrv\" from con="), std::string::npos);
  EXPECT_TRUE(server.terminate(20s)) << server.output();
}

}  // namespace
}  // namespace vyr4::test
