// The user service of the real central server: its files in the customer folder and a
// management client's edit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "hub_peers.h"
#include "server_process.h"

namespace vyr4::test {
namespace {

using namespace std::chrono_literals;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, so a
// later find fails instead of throwing.
std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps only the permission bits, so a regular file with mode 0100600 compares equal to 0600u. A
// failed stat gives 0, which fails every mode check.
unsigned ModeOf(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(UsersProcess, DefaultFilesAppearPrivateAndAManagementEditLandsInTheFile) {
  ServerProcess server{false};
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(server.waitForCustomerSelected(kHangDeadline)) << server.output();
  const std::filesystem::path folder = server.customerFolder();
  const std::filesystem::path data = folder / "vyr4xuserdat.kvd";
  // Polled, because the user service's files may appear only some time after the customer is
  // selected. The mode and size checks below need them present.
  ASSERT_TRUE(
      waitFor([&] { return std::filesystem::exists(folder / "U_AccGrp_act.bin"); }, kHangDeadline))
      << server.output();
  EXPECT_EQ(ModeOf(data), 0600u);
  EXPECT_EQ(ModeOf(folder / "InitialPasswords.txt"), 0600u)
      << "the delivered defaults configure no password";
  EXPECT_EQ(std::filesystem::file_size(folder / "U_AccGrp_act.bin"), 44u);

  Client manager;
  ASSERT_TRUE(manager.Open(server.hubPort(), 20));
  // The edit is sent again on every poll until its name shows up in the data file, so a message
  // that arrives before the service is ready costs only one round.
  ASSERT_TRUE(waitFor(
      [&] {
        manager.Send("cmd=user;usernr=9;active=2;name=EndToEnd;");
        return ReadText(data).find("name=EndToEnd") != std::string::npos;
      },
      kHangDeadline))
      << server.output();
  EXPECT_EQ(ModeOf(data), 0600u);
  EXPECT_NE(server.log("Kelvo4_Ovano").find("Change;UserSrv;con="), std::string::npos);
  EXPECT_TRUE(server.terminate(kHangDeadline)) << server.output();
}

TEST(UsersProcess, AScanStationLogsInAndItsActivityIsLogged) {
  ServerProcess server{false};
  std::filesystem::create_directories(server.customerFolder());
  // Written before start, so the server finds a user file already in place. profil_id00=4 ties the
  // user to [userprofil_0004], whose profilname the login answer must carry.
  std::ofstream(server.customerFolder() / "vyr4xuserdat.kvd", std::ios::binary)
      << "[user_0004]\r\nactive=2\r\nname=Scan\r\npasswort=0x00C0FFEE\r\nprofil_id00=4\r\n"
         "[userprofil_0004]\r\nactive=2\r\nprofilname=Scanning\r\nallws=1\r\nopen_scanin=1\r\n";
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(server.waitForCustomerSelected(kHangDeadline)) << server.output();
  Client station;
  ASSERT_TRUE(station.Open(server.hubPort(), 28));
  std::optional<std::string> answer;
  ASSERT_TRUE(waitFor(
      [&] {
        // The pwd field repeats the hex digits of the stored passwort value, without the 0x
        // prefix. Each round waits up to two seconds for a login answer before sending again.
        station.Send("ClID=00000000000000AA;login=Scan;pwd=00C0FFEE;", hubmsg::kLogin);
        answer = station.NextText("", 2s, hubmsg::kLogin);
        return answer.has_value();
      },
      kHangDeadline))
      << server.output();
  EXPECT_NE(answer->find("name=Scanning;"), std::string::npos) << *answer;
  // Sent on the login message type with the login's ClID. The expected log line puts CLID first
  // and adds user=Scan.
  station.Send("ClID=00000000000000AA;activity=Scan;App=ScanApp;checkin=1;", hubmsg::kLogin);
  EXPECT_TRUE(waitFor(
      [&] {
        return server.log("UserActivityLog")
                   .find("CLID=00000000000000AA;user=Scan;App=ScanApp;checkin=1;") !=
               std::string::npos;
      },
      kHangDeadline))
      << server.log("UserActivityLog") << server.output();
  EXPECT_NE(server.log("UserActivityLog").find("LoginProfileCheck=Scanning;"), std::string::npos);
  EXPECT_TRUE(server.terminate(kHangDeadline)) << server.output();
}

}  // namespace
}  // namespace vyr4::test
