// The programming-terminal, shift-lead and desk-application services of the real central
// server: clients on its hub and a CAN peer on its controller port.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "hub_peers.h"
#include "lib/protocol/hub_frame.h"
#include "lib/text/crc16.h"
#include "server_process.h"

namespace vyr4::test {
namespace {

using namespace std::chrono_literals;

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
    ASSERT_TRUE(server.waitForCustomerSelected(kHangDeadline)) << server.output();
  }
  void TearDown() override { EXPECT_TRUE(server.terminate(kHangDeadline)) << server.output(); }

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
  ASSERT_TRUE(prog.NextText("ProgText05", kHangDeadline)) << server.output();
  ASSERT_TRUE(prog.NextText("ProgText05", kHangDeadline));
  ASSERT_TRUE(controllers.Send(5, '?', std::string("\x00Hello", 6)));
  EXPECT_TRUE(waitFor(
      [&] {
        const auto screen = prog.NextText("ProgText05", 3s);
        return screen && screen->substr(10, 5) == "Hello";
      },
      kHangDeadline));
  ASSERT_TRUE(prog.Send("ProgKey-0531"));
  std::optional<std::string> key;
  ASSERT_TRUE(waitFor(
      [&] {
        key = controllers.Next(1s);
        return key && key->size() > 26 && (*key)[22] == '=';
      },
      kHangDeadline));
  EXPECT_EQ(key->size(), 29u);
  EXPECT_EQ((*key)[26], 0x31);
  EXPECT_EQ((*key)[27], 5);

  // A shift-lead client reads the configuration file and replaces it.
  Client slc;
  ASSERT_TRUE(slc.Open(server.hubPort(), 11));
  const std::string config = kConfig;
  ASSERT_TRUE(slc.Send("SLCdatasize"));
  EXPECT_EQ(slc.NextText("SLCdatasize=", kHangDeadline),
            "SLCdatasize=" + std::to_string(config.size()) + ";");
  ASSERT_TRUE(slc.Send("SLCgetdata=1;start=0;count=" + std::to_string(config.size()) + ";"));
  const auto chunk = slc.NextText("SLCdatatstart=", kHangDeadline);
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->substr(chunk->find("SLCdata=") + 8), config + ";");

  const std::string fresh = "[Shift]\r\nlead=2;\r\nnew=1;\r\n";
  char pos[11];
  std::snprintf(pos, sizeof pos, "0x%08X", 0);
  ASSERT_TRUE(slc.Send("SLCDataStart=" + std::to_string(fresh.size()) + ";"));
  ASSERT_TRUE(slc.Send(std::string("SLCDataPos=") + pos + ";SLCData=" + fresh + ";"));
  ASSERT_TRUE(slc.Send("SLCDataEnd=" + std::to_string(CRC16_CCITT_KERMIT(fresh)) + ";"));
  ASSERT_TRUE(slc.Send("SLCchecksum"));
  EXPECT_EQ(slc.NextText("SLCchecksum=", kHangDeadline),
            "SLCchecksum=" + std::to_string(CRC16_CCITT_KERMIT(fresh)) + ";");
  EXPECT_EQ(ReadFile(server.customerFolder() / "Vyr4ShiftLeadApp_config.ini"), fresh);
  EXPECT_EQ(ReadFile(server.customerFolder() / "Vyr4ShiftLeadApp_config.ini.bak"), config);

  // A desk client's refresh request brings the zone values.
  Client desk;
  ASSERT_TRUE(desk.Open(server.hubPort(), 22));
  ASSERT_TRUE(desk.Send("cmdref all "));
  EXPECT_TRUE(desk.NextText("zoneref ", kHangDeadline)) << server.output();
}

}  // namespace
}  // namespace vyr4::test
