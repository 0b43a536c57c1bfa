// The files the build ships beside Vyr4Ovano on a fresh installation: the first start copies
// them into the customer folder, the second finds them in place and overwrites nothing, and a
// default user logs in with the initial password the build listed for it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "lib/protocol/hub_frame.h"
#include "lib/text/convert.h"
#include "lib/users/password_digest.h"
#include "lib/users/profile_string.h"
#include "server_process.h"

namespace vyr4::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kShipped = fs::path(VYR4_BINARY_DIR) / "server" / "app";

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The build's initial password of user `number`, from its list "<n>;<name>;<password>".
std::string InitialPassword(int number) {
  std::istringstream lines(ReadText(kShipped / "InitialPasswords.txt"));
  const std::string head = std::to_string(number) + ";";
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(head, 0) == 0) return line.substr(line.rfind(';') + 1);
  }
  return {};
}

void ShipInto(const fs::path& program) {
  fs::copy_file(kShipped / "vyr4xuserdat_dflt.kvd", program / "vyr4xuserdat_dflt.kvd");
  fs::copy(kShipped / "demo", program / "demo", fs::copy_options::recursive);
  fs::copy_file(kShipped / "vyr4xalarmdat_dflt.kvd", program / "vyr4xalarmdat_dflt.kvd");
}

bool Printed(const ServerProcess& server, const std::string& line) {
  return server.output().find(line) != std::string::npos;
}

// Logs in as `name` until the user service answers with a profile, or the time is up; the
// profile's name.
std::string LogIn(int port, const std::string& name, const std::string& password) {
  HubTestClient hub;
  std::string frame;
  const HubSender me{28, false, 0};
  if (!waitFor([&] { return hub.connect(port); }, kHangDeadline) ||
      !hub.readFrame(frame, kHangDeadline) || !hub.send(identify_answer(me)))
    return {};
  char digest[9];
  std::snprintf(digest, sizeof digest, "%08X",
                static_cast<std::uint32_t>(calcpassword(utf2uni(password))));
  const std::string login = "ClID=00000000000000AB;login=" + name + ";pwd=" + digest + ";";
  const auto deadline = std::chrono::steady_clock::now() + kHangDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!hub.send(hub_frame(me, hubmsg::kLogin, login))) return {};
    while (hub.readFrame(frame, 500ms)) {
      if (static_cast<std::uint8_t>(frame[4]) != hubmsg::kLogin) continue;
      const std::string profile = decodeuserprof(frame.substr(8)).name;
      if (!profile.empty()) return profile;
    }
  }
  return {};
}

unsigned ModeOf(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// The shipped files that hold secrets (the settings password, the initial passwords and their
// digests) are readable by their owner only, from the build on.
TEST(ShippedData, FilesThatHoldSecretsAreOwnerOnly) {
  for (const char* name : {"Vyr4xOvano_dflt.ini", "InitialPasswords.txt", "vyr4xuserdat_dflt.kvd"})
    EXPECT_EQ(ModeOf(kShipped / name), 0600u) << name;
}

TEST(ShippedData, FirstStartCopiesSecondFindsThemInPlaceAndADefaultUserLogsIn) {
  ServerProcess server{false};
  ShipInto(server.programFolder());
  const fs::path customer = server.customerFolder();
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(waitFor([&] { return Printed(server, "UserData = "); }, kHangDeadline))
      << server.output();
  EXPECT_TRUE(Printed(server, "UserData = Defaults copy ok")) << server.output();
  EXPECT_TRUE(Printed(server, "DemoData = Defaults copy ok")) << server.output();
  EXPECT_TRUE(Printed(server, "AlarmData = Defaults copy ok")) << server.output();
  EXPECT_EQ(ModeOf(customer / "vyr4xuserdat.kvd"), 0600u);
  EXPECT_FALSE(fs::exists(customer / "InitialPasswords.txt")) << "the shipped users were taken";
  EXPECT_TRUE(fs::exists(customer / "demo.kvd"));
  EXPECT_EQ(ReadText(customer / "vyr4xalarmdat.kvd"),
            ReadText(kShipped / "vyr4xalarmdat_dflt.kvd"));
  EXPECT_TRUE(fs::exists(customer / "CAN-Data" / "Vyr3xCAN2026030206.CAN3"));

  const std::string password = InitialPassword(2);
  ASSERT_EQ(password.size(), 12u) << "the delivered defaults configure no password";
  EXPECT_EQ(LogIn(server.hubPort(), "Admin", password), "Admin") << server.output();
  ASSERT_TRUE(server.terminate(kHangDeadline)) << server.output();

  // The second start: everything in place, nothing overwritten.
  std::ofstream(customer / "demo.kvd", std::ios::app) << "Note=kept\r\n";
  const std::string users = ReadText(customer / "vyr4xuserdat.kvd");
  const std::string demo = ReadText(customer / "demo.kvd");
  std::ofstream(customer / "vyr4xalarmdat.kvd", std::ios::app) << "[Note]\r\nkept=1\r\n";
  const std::string alarms = ReadText(customer / "vyr4xalarmdat.kvd");
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(
      waitFor([&] { return Printed(server, "UserData = already in place"); }, kHangDeadline))
      << server.output();
  EXPECT_TRUE(Printed(server, "DemoData = already in place")) << server.output();
  EXPECT_TRUE(Printed(server, "AlarmData = already in place")) << server.output();
  EXPECT_EQ(ReadText(customer / "vyr4xuserdat.kvd"), users);
  EXPECT_EQ(ReadText(customer / "demo.kvd"), demo);
  EXPECT_EQ(ReadText(customer / "vyr4xalarmdat.kvd"), alarms);
  EXPECT_TRUE(server.terminate(kHangDeadline)) << server.output();
}

}  // namespace
}  // namespace vyr4::test
