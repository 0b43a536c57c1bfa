// The operator-client service of the real central server: an operator client on its hub and a
// CAN peer on its controller port, with controller 5 configured for the customer.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "hub_peers.h"
#include "server_process.h"

namespace vyr4::test {
namespace {

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OperatorClientsProcess, ZoneListsRefreshesAndFccScreensReachTheClient) {
  ServerProcess server{false};
  server.addCustomerSetting("CCwlist5=1");
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(server.waitForCustomerSelected(kHangDeadline)) << server.output();
  CanPeer controllers;
  ASSERT_TRUE(controllers.Open(server.canPort())) << server.output();
  Client client;
  ASSERT_TRUE(client.Open(server.hubPort(), 1));

  // Until the service has its link, the hub has no host for the command, and until the
  // gateway took the settings, node 5 has no CC: ask again.
  std::optional<std::string> zones;
  EXPECT_TRUE(waitFor(
      [&] {
        client.Send("ClID=E2E;user;");
        zones = client.NextText("zonelist=", 1s);
        return zones == "zonelist=\x05;";
      },
      kHangDeadline))
      << server.output();
  const auto refresh = client.NextText("refresh=05", kHangDeadline);
  ASSERT_TRUE(refresh);
  EXPECT_EQ(refresh->substr(0, 12), "refresh=0505");
  EXPECT_EQ(refresh->size(), 37u);

  // A re-initialisation of the service (the customer routine) ends its link and so the
  // subscriptions: the client renews its own as the operator program does, by repeating the
  // command, and a controller frame that came while the service had no link to the hub reached
  // nobody, so the controller writes its line again (the screen keeps every copy).
  EXPECT_TRUE(waitFor(
      [&] {
        client.Send("ClID=E2E;fccscreen=5;lines=1000;");
        controllers.Send(5, 0xA8, std::string("\x00\x02Hello E2E\n", 12));
        const auto batch = client.NextText("FCCdisp=0;", 2s);
        return batch && batch->find("\x13Hello E2E\r") != std::string::npos;
      },
      kHangDeadline));
  const auto file = server.customerFolder() / "FCCScreen_A_CC005-0.kvd";
  EXPECT_TRUE(waitFor([&] { return ReadFile(file).find("\x13Hello E2E\r\n") != std::string::npos; },
                      kHangDeadline));
  EXPECT_TRUE(server.terminate(kHangDeadline)) << server.output();
}

// The resident memory of a process in bytes (0 when unknown).
std::size_t ResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

// A 3 GB client list and FCC screen file (sparse: what a damaged disk may leave) are not read:
// the start ends as usual with little memory, both files are kept aside whole and the logs
// say so, and the service answers its clients.
TEST(OperatorClientsProcess, HugeListFilesAtStartAreKeptAsideUnread) {
  ServerProcess server{false};
  server.addCustomerSetting("CCwlist5=1");
  const std::uintmax_t huge = std::uintmax_t{3} << 30;
  for (const char* name : {"Vyr4ClientList.kvd", "FCCScreen_A_CC005-0.kvd"}) {
    std::ofstream(server.customerFolder() / name).close();
    std::filesystem::resize_file(server.customerFolder() / name, huge);
  }
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(server.waitForCustomerSelected(kHangDeadline)) << server.output();
  Client client;
  ASSERT_TRUE(client.Open(server.hubPort(), 1));
  EXPECT_TRUE(waitFor(
      [&] {
        client.Send("ClID=E2E;user;");
        return client.NextText("zonelist=", 1s).has_value();
      },
      kHangDeadline))
      << server.output();
  EXPECT_LT(ResidentBytes(server.pid()), std::size_t{200} << 20);
  for (const char* name : {"Vyr4ClientList.kvd", "FCCScreen_A_CC005-0.kvd"}) {
    const auto kept = server.customerFolder() / "damaged" / name;
    ASSERT_TRUE(std::filesystem::exists(kept)) << name;
    EXPECT_EQ(std::filesystem::file_size(kept), huge) << name;
  }
  EXPECT_NE(server.log("Kelvo4_Ovano").find("Vyr4ClientList.kvd is larger than"),
            std::string::npos);
  EXPECT_NE(server.log("FCC-Display").find("FCCScreen_A_CC005-0.kvd is larger than"),
            std::string::npos);
  EXPECT_TRUE(server.terminate(kHangDeadline)) << server.output();
}

}  // namespace
}  // namespace vyr4::test
