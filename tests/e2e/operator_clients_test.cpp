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
  ASSERT_TRUE(server.waitForCustomerSelected(std::chrono::seconds(60))) << server.output();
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
      30s))
      << server.output();
  const auto refresh = client.NextText("refresh=05", 30s);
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
      30s));
  const auto file = server.customerFolder() / "FCCScreen_A_CC005-0.kvd";
  EXPECT_TRUE(
      waitFor([&] { return ReadFile(file).find("\x13Hello E2E\r\n") != std::string::npos; }, 30s));
  EXPECT_TRUE(server.terminate(20s)) << server.output();
}

}  // namespace
}  // namespace vyr4::test
