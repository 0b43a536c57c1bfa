// The shipped default user data: the user service's defaults with its initial passwords,
// configured ones taken, the others random and listed privately; a file once made is kept.
#include "tools/defaultdata/site/user_defaults.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "lib/text/convert.h"
#include "lib/users/password_digest.h"
#include "server/services/users/user_store.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a missing file reads as an empty string, so the later equality
// checks fail instead of throwing.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps only the permission bits, so 0600 means read and write for the owner alone; a failed stat
// gives 0, which no expectation here accepts.
unsigned ModeOf(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class UserDefaults : public ::testing::Test {
 protected:
  UserDefaults() {
    // mkdtemp replaces the XXXXXX inside the buffer itself, so afterwards pattern names the new
    // folder.
    std::string pattern = (fs::temp_directory_path() / "user_defaults_XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) folder = pattern;
    fs::create_directories(folder / "defaults");
  }
  ~UserDefaults() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  bool Write() {
    std::string error;
    // The defaults folder goes in with a trailing slash, the same way main passes it.
    return demo::WriteUserDefaults(folder, utf2uni((folder / "defaults").string() + "/"), error);
  }
  fs::path folder;
};

TEST_F(UserDefaults, ConfiguredPasswordsAreTakenTheOthersListedPrivatelyAndTheFileIsKept) {
  // Only user 2's initial password is configured, so every other user must get a generated one.
  std::ofstream(folder / "defaults" / "Vyr4xOvano_dflt.ini")
      << "[UserSrv]\r\nInitialPassword2=Adm1nSecret\r\n";
  ASSERT_TRUE(Write());
  const fs::path data = folder / demo::kUserDefaultsFile;
  EXPECT_EQ(ModeOf(data), 0600u);
  EXPECT_EQ(ModeOf(folder / "InitialPasswords.txt"), 0600u);

  auto store = std::make_unique<users::UserStore>();
  ASSERT_EQ(users::LoadUserData(*store, data), users::LoadResult::kLoaded);
  EXPECT_EQ(store->users[2].name, "Admin");
  EXPECT_EQ(store->users[2].pwd, calcpassword(u"Adm1nSecret"));
  EXPECT_TRUE(store->profiles[2].isadmin);
  EXPECT_EQ(store->groups[0].name, "Access Group #0");
  const std::string list = ReadText(folder / "InitialPasswords.txt");
  EXPECT_EQ(list.find("2;Admin;"), std::string::npos) << "configured: not listed";
  for (int n : {1, 3, 4, 5, 6}) {
    const std::size_t at = list.find(std::to_string(n) + ";" + store->users[n].name + ";");
    ASSERT_NE(at, std::string::npos) << n;
    const std::size_t end = list.find('\n', at);
    // The password is the text between the last ';' of the user's line and its newline: a line
    // ending in ';abcdefghijkl' followed by a newline yields those twelve letters.
    const std::string password =
        list.substr(list.rfind(';', end) + 1, end - list.rfind(';', end) - 1);
    EXPECT_EQ(password.size(), 12u);
    EXPECT_EQ(store->users[n].pwd, calcpassword(utf2uni(password))) << n;
    EXPECT_NE(store->users[n].pwd, calcpassword(u"")) << n;
  }

  // A second run keeps both: the file may already sit in customer folders.
  const std::string before = ReadText(data);
  // WriteUserDefaults returns at once when the data file already exists, so this run still
  // succeeds and neither file changes.
  ASSERT_TRUE(Write());
  EXPECT_EQ(ReadText(data), before);
  EXPECT_EQ(ReadText(folder / "InitialPasswords.txt"), list);
}

}  // namespace
}  // namespace vyr4
