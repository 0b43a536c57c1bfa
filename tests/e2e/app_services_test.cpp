// The programming-terminal, shift-lead and desk-application services of the real central
// server: clients on its hub and a CAN peer on its controller port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "lib/protocol/hub_frame.h"
#include "lib/text/crc16.h"
#include "server_process.h"

namespace vyr4::test {
namespace {

using namespace std::chrono_literals;

struct Frame {
  std::uint8_t type = 0;
  std::uint8_t sender = 0;
  std::string text;
};

// A hub client of `kind`: identified, then frames one by one.
class Client {
 public:
  bool Open(int port, std::uint8_t kind) {
    kind_ = kind;
    std::string frame;
    return waitFor([&] { return hub_.connect(port); }, 30s) && hub_.readFrame(frame, 10s) &&
           hub_.send(identify_answer(HubSender{kind, false, 0}));
  }
  bool Send(const std::string& text) {
    return hub_.send(hub_frame(HubSender{kind_, false, 0}, 3, text));
  }
  // The next text beginning with `head` (others are passed over), within the timeout.
  std::optional<std::string> NextText(const std::string& head, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string frame;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!hub_.readFrame(frame, std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now())))
        return std::nullopt;
      if (frame[4] == 3 && frame.compare(8, head.size(), head) == 0) return frame.substr(8);
    }
    return std::nullopt;
  }

 private:
  HubTestClient hub_;
  std::uint8_t kind_ = 0;
};

// The gateway's side of the hub's controller port: CAN frames with their two extra bytes.
class CanPeer {
 public:
  ~CanPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Open(int port) {
    return waitFor(
        [&] {
          if (fd_ >= 0) ::close(fd_);
          fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
          sockaddr_in addr{};
          addr.sin_family = AF_INET;
          addr.sin_port = htons(static_cast<std::uint16_t>(port));
          addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        },
        30s);
  }
  // A frame of controller `cc` with command `code` and data from byte 26.
  bool Send(std::uint8_t cc, std::uint8_t code, const std::string& data) {
    std::string f(26 + data.size() + 2, '\0');
    f[0] = static_cast<char>(f.size());
    f[2] = static_cast<char>(0x80);
    f[22] = static_cast<char>(code);
    f.replace(26, data.size(), data);
    f[f.size() - 2] = static_cast<char>(cc);
    std::uint8_t x = 0;
    for (std::size_t i = 4; i < f.size(); ++i) x ^= static_cast<std::uint8_t>(f[i]);
    f[3] = static_cast<char>(x);
    return ::write(fd_, f.data(), f.size()) == static_cast<ssize_t>(f.size());
  }
  // The next whole frame sent to the controllers (length counts the extra bytes).
  std::optional<std::string> Next(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (in_.size() >= 2) {
        const std::size_t length =
            static_cast<std::uint8_t>(in_[0]) | static_cast<std::uint8_t>(in_[1]) << 8;
        if (length < 2) return std::nullopt;
        if (in_.size() >= length) {
          std::string frame = in_.substr(0, length);
          in_.erase(0, length);
          return frame;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
        return std::nullopt;
      char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      in_.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::string in_;
};

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class AppServicesProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    server.addCustomerSetting("CCwlist5=1");
    std::filesystem::create_directories(server.customerFolder());
    std::ofstream(server.customerFolder() / "Vyr4ShiftLeadApp_config.ini", std::ios::binary)
        << kConfig;
    ASSERT_TRUE(server.start());
  }
  void TearDown() override { EXPECT_TRUE(server.terminate(20s)) << server.output(); }

  static constexpr const char* kConfig = "[Shift]\r\nlead=1;\r\n";
  ServerProcess server{false};
};

TEST_F(AppServicesProcess, ProgrammingShiftLeadAndDeskClientsAreServed) {
  CanPeer controllers;
  ASSERT_TRUE(controllers.Open(server.canPort())) << server.output();

  // A programming client gets controller 5's screen again and again; a display frame from the
  // controller shows in it; its key press reaches the controller.
  Client prog;
  ASSERT_TRUE(prog.Open(server.hubPort(), 3));
  ASSERT_TRUE(prog.NextText("ProgText05", 20s)) << server.output();
  ASSERT_TRUE(prog.NextText("ProgText05", 10s));
  ASSERT_TRUE(controllers.Send(5, '?', std::string("\x00Hello", 6)));
  EXPECT_TRUE(waitFor(
      [&] {
        const auto screen = prog.NextText("ProgText05", 3s);
        return screen && screen->substr(10, 5) == "Hello";
      },
      10s));
  ASSERT_TRUE(prog.Send("ProgKey-0531"));
  std::optional<std::string> key;
  ASSERT_TRUE(waitFor(
      [&] {
        key = controllers.Next(1s);
        return key && key->size() > 26 && (*key)[22] == '=';
      },
      10s));
  EXPECT_EQ(key->size(), 29u);
  EXPECT_EQ((*key)[26], 0x31);
  EXPECT_EQ((*key)[27], 5);

  // A shift-lead client reads the configuration file and replaces it.
  Client slc;
  ASSERT_TRUE(slc.Open(server.hubPort(), 11));
  const std::string config = kConfig;
  ASSERT_TRUE(slc.Send("SLCdatasize"));
  EXPECT_EQ(slc.NextText("SLCdatasize=", 10s),
            "SLCdatasize=" + std::to_string(config.size()) + ";");
  ASSERT_TRUE(slc.Send("SLCgetdata=1;start=0;count=" + std::to_string(config.size()) + ";"));
  const auto chunk = slc.NextText("SLCdatatstart=", 10s);
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->substr(chunk->find("SLCdata=") + 8), config + ";");

  const std::string fresh = "[Shift]\r\nlead=2;\r\nnew=1;\r\n";
  char pos[11];
  std::snprintf(pos, sizeof pos, "0x%08X", 0);
  ASSERT_TRUE(slc.Send("SLCDataStart=" + std::to_string(fresh.size()) + ";"));
  ASSERT_TRUE(slc.Send(std::string("SLCDataPos=") + pos + ";SLCData=" + fresh + ";"));
  ASSERT_TRUE(slc.Send("SLCDataEnd=" + std::to_string(CRC16_CCITT_KERMIT(fresh)) + ";"));
  ASSERT_TRUE(slc.Send("SLCchecksum"));
  EXPECT_EQ(slc.NextText("SLCchecksum=", 10s),
            "SLCchecksum=" + std::to_string(CRC16_CCITT_KERMIT(fresh)) + ";");
  EXPECT_EQ(ReadFile(server.customerFolder() / "Vyr4ShiftLeadApp_config.ini"), fresh);
  EXPECT_EQ(ReadFile(server.customerFolder() / "Vyr4ShiftLeadApp_config.ini.bak"), config);

  // A desk client's refresh request brings the zone values.
  Client desk;
  ASSERT_TRUE(desk.Open(server.hubPort(), 22));
  ASSERT_TRUE(desk.Send("cmdref all "));
  EXPECT_TRUE(desk.NextText("zoneref ", 20s)) << server.output();
}

}  // namespace
}  // namespace vyr4::test
