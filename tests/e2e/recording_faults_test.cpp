// The central server as a process with a controller in a network namespace of the test: the
// gateway and both scanners say their failures on the operator lines (standard output when
// headless), and a file-size limit fails a recording instead of ending the server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>

#include "server_process.h"
#include "tests/fixtures/ccnet/fake_cc_network.h"
#include "tests/server/can/gateway/gateway_test_util.h"

namespace vyr4::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A file-size limit for the processes started while it lives (as a service unit's LimitFSIZE
// or a shell's ulimit -f gives it), with SIGXFSZ at its default: a process that does not
// ignore it ends when a write reaches the limit.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &before_), 0);
    rlimit limited = before_;
    limited.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &before_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_{};
};

TEST(RecordingFaults, FailuresAreShownAndAFileSizeLimitDoesNotEndTheServer) {
  std::string why;
  const std::unique_ptr<FakeCcNetwork> net = FakeCcNetwork::Create(&why);
  if (!net) GTEST_SKIP() << why;
  ServerProcess server(false);
  const std::uint16_t udpPort = FakeCcNetwork::FreePort(SOCK_DGRAM);
  server.addCustomerSetting("udpport=" + std::to_string(udpPort));
  server.addCustomerSetting("CCwlist7=1");
  const fs::path customer = server.customerFolder();
  std::ofstream(customer / "Event-Data") << "a file where the folder belongs";
  fs::create_directories(customer / "JobHist40.kvd");
  {
    const FileSizeLimit limit(256 * 1024);
    ASSERT_TRUE(server.start());
  }
  ASSERT_TRUE(server.waitForCustomerSelected(kHangDeadline)) << server.output();

  const CcPorts ports{static_cast<std::uint16_t>(server.canPort()),
                      static_cast<std::uint16_t>(server.hubPort()), udpPort};
  FakeCc cc(*net, 7, ports);
  ASSERT_TRUE(cc.ok());
  ASSERT_TRUE(cc.SendDatagram(gwtest::Registration(7, '1', 0, {3})));
  ASSERT_TRUE(cc.Accept(0, kHangDeadline)) << server.output();
  const std::string other = gwtest::CcFrame(30, 81, {}, 0x1501);  // no transport's

  // The CAN scanner cannot store events, then can; the event scanner cannot write the history.
  ASSERT_TRUE(cc.Send(0, other + gwtest::TransportFrames(1, 3)));
  const std::string events = (customer / "Event-Data").string();
  EXPECT_TRUE(waitFor(
      [&] {
        return contains(server.output(),
                        "Memo1: CAN-Scan: device events cannot be stored: " + events + "/");
      },
      kHangDeadline))
      << server.output();
  fs::remove(customer / "Event-Data");
  EXPECT_TRUE(waitFor(
      [&] {
        const std::string out = server.output();
        return contains(out, "Memo1: CAN-Scan: device events are stored again in " + events) &&
               contains(out, "Memo1: Event-Scan: the transport history cannot be written: " +
                                 (customer / "JobHist40.kvd").string() + ": Is a directory");
      },
      kHangDeadline))
      << server.output();

  // The recording reaches the limit: the write fails and is said, the server goes on.
  std::string burst;
  for (int i = 0; i < 500; ++i) burst += other;
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(cc.Send(0, burst));
  EXPECT_TRUE(waitFor(
      [&] {
        return contains(server.output(),
                        ": File too large; frames are "
                        "not recorded");
      },
      kHangDeadline))
      << server.output();
  EXPECT_TRUE(contains(server.output(),
                       "Memo1: CAN-File Error: " + (customer / "CAN-Data").string() + "/Vyr3xCAN"));
  ASSERT_TRUE(cc.Send(0, burst));
  EXPECT_TRUE(server.terminate(kHangDeadline)) << server.output();
}

}  // namespace
}  // namespace vyr4::test
