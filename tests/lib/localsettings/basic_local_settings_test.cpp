// The local-settings and remembered-login methods of TVyr4xBasic: which files they use.
#include <gtest/gtest.h>

#include <fstream>

#include "lib/basic/vyr4x_basic.h"
#include "lib/text/convert.h"
#include "tests/lib/basic/basic_env.h"

namespace vyr4 {
namespace {

// Each test gets a temporary folder, dir_, and the path, read and write helpers of TempFolderTest.
class BasicLocalSettings : public testing::TempFolderTest {};

TEST_F(BasicLocalSettings, ProgramIniAndKelvo4IniInTheDataDirectory) {
  std::filesystem::create_directory(dir_ / "pub");
  testing::ScopedEnv pub("PUBLIC", path("pub"));
  const auto data = dir_ / "pub" / "Kelvo" / "Kelvo4x";
  TVyr4xBasic basic;
  // The ini file takes its name from the executable, here Vyr4ScanApp.ini, in the Kelvo/Kelvo4x
  // folder below PUBLIC.
  basic.setExecutablePath(u"/opt/kelvo/Vyr4ScanApp");

  LocProperties p{u"10.1.1.1", 7000, 2, 3, 0, 20};
  ASSERT_TRUE(basic.localsettings(p, true));
  EXPECT_NE(read(data / "Vyr4ScanApp.ini").find("hostaddress=10.1.1.1"), std::string::npos);
  LocProperties back;
  ASSERT_TRUE(basic.localsettings(back, false));
  // The read-back matches even though the languages and the alert age differ, because vgllocprop
  // compares only host, port and client id.
  EXPECT_TRUE(basic.vgllocprop(back, LocProperties{u"10.1.1.1", 7000, 0, 0, basic.calcid(), 0}));
  EXPECT_NE(basic.calcid(), 0u);

  std::u16string value = u"v";
  // Operation 0 opens the session, 1 sets the key and 3 writes the [rwLocal] section to the file.
  ASSERT_TRUE(basic.rwlocalsettings(u"", value, 0));
  ASSERT_TRUE(basic.rwlocalsettings(u"key", value, 1));
  ASSERT_TRUE(basic.rwlocalsettings(u"", value, 3));
  EXPECT_NE(read(data / "Vyr4ScanApp.ini").find("[rwLocal]\r\nkey=v\r\n"), std::string::npos);

  write(data / "Kelvo4.ini", "[rwlocal]\r\naktlogin=" + uni2hex(u"Anna") + "\r\naktpwd=1F\r\n");
  std::u16string name;
  std::uint32_t digest = 0;
  ASSERT_TRUE(basic.getaktlogin(name, digest));
  EXPECT_EQ(name, u"Anna");
  EXPECT_EQ(digest, 0x1Fu);
  // 1.5 days is stored as 36:00:00.
  ASSERT_TRUE(basic.setlogintime(1.5));
  EXPECT_NE(read(data / "Kelvo4.ini").find("logintime=36:00:00"), std::string::npos);
}

}  // namespace
}  // namespace vyr4
