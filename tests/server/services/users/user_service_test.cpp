// The user service against a fake hub link, a manual clock and real files in a temporary
// customer folder.
#include "server/services/users/user_service.h"

#include <gtest/gtest.h>

#include <set>

#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"
#include "lib/users/password_digest.h"
#include "lib/users/profile_string.h"
#include "tests/fixtures/fake_forwarders.h"
#include "tests/fixtures/fake_service_link.h"
#include "tests/fixtures/no_disk_space.h"
#include "tests/server/services/users/users_test_util.h"

namespace vyr4::test {
namespace {

// Fixture that drives the service by hand. A FakeServiceLink stands in for the hub connection, and
// Turn and RunPosted run the service's work on the test thread. Frames the service sends collect
// in link->sent until Sent() drains them.
class UserService : public ::testing::Test {
 protected:
  UserService() { Make({}); }

  // Resets the old service first, then builds a new one; `defaultFolders` can supply a defaults
  // ini, as ConfiguredInitialPasswordsAppearInNoFile shows.
  void Make(std::vector<std::u16string> defaultFolders) {
    service.reset();
    HubServiceDeps deps;
    deps.settings = [this] {
      OvanoProperties p;
      p.vyr4port = 6162;
      p.CustomerDir = customerDir;
      // CCwlist[4] set to 1 is why the announcements in these tests end with "CC=4;".
      p.CCwlist[4] = 1;
      return p;
    };
    deps.clock = &clock;
    deps.link = FakeServiceLink::Factory(&link);
    deps.log = [this](const std::u16string& line) { log.push_back(uni2utf(line)); };
    // The generator yields 0, 7919, 15838, … on successive calls. `next` is copied into the
    // mutable lambda, so every Make restarts the sequence at 0.
    std::uint32_t next = 0;
    service = std::make_unique<TVyr4OvanoUserSrv>(
        forwarders, deps,
        TVyr4OvanoUserSrv::Options{std::move(defaultFolders),
                                   [next]() mutable { return next++ * 7919u; },
                                   [this](const std::string& line) { activity.push_back(line); }});
    service->Init();
    // RunPosted runs the work Init queued, so the service is set up before a test's first Turn.
    service->RunPosted();
  }
  // Discards whatever the service sends when the link comes up, so later Sent() calls show only
  // replies to the test's own commands.
  void Up() {
    link->Up();
    link->sent.clear();
  }
  void Command(std::uint16_t conid, const std::string& text) {
    // Delivers a text frame of client kind 20 from connection `conid`, the form a management
    // client's command takes.
    link->DeliverFrame(conid, hubmsg::kText, 20, text);
  }
  // A "sendok" of kind 148 on connection 0 releases the next queued item of an answer;
  // ASendOkOfAnotherKindIsNotOne shows that kind 149 does not.
  void SendOk() { link->DeliverFrame(0, hubmsg::kText, 148, "sendok"); }
  // "conid:text" of the frames sent since the last call.
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const auto& f : link->sent)
      out.push_back(std::to_string(f.msgtype) + "@" + std::to_string(f.conid) + ":" + f.data);
    link->sent.clear();
    return out;
  }
  // Connection 5 asks for everything (again after `askAgainAfter` answers, if not 0); every
  // text it gets, one item per "sendok".
  std::vector<std::string> LoadAll(std::size_t askAgainAfter = 0) {
    service->Turn();
    Up();
    Command(5, "cmd=load;x=all;");
    service->Turn();
    std::vector<std::string> texts;
    for (auto sent = Sent(); !sent.empty(); sent = Sent()) {
      EXPECT_EQ(sent.size(), 1u);
      texts.insert(texts.end(), sent.begin(), sent.end());
      if (texts.size() == askAgainAfter) Command(5, "cmd=load;x=all;");
      SendOk();
    }
    return texts;
  }
  bool Logged(const std::string& prefix) const {
    for (const auto& line : log)
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }

  TempFolder folder;
  std::u16string customerDir = folder.customerDir();
  ManualClock clock{46000.5, 1000};  // 9 December 2025
  FakeForwarders forwarders;
  FakeServiceLink* link = nullptr;
  std::vector<std::string> log;
  std::vector<std::string> activity;
  std::unique_ptr<TVyr4OvanoUserSrv> service;
};

// With no user file, the first Turn creates six default users. Each line of the list reads
// "n;name;password" with a 12-character password whose digest equals the stored pwd, and all six
// digests differ. The log and the memo name the file but never a password.
TEST_F(UserService, FirstTurnCreatesTheDefaultsWithGeneratedPasswordsInAPrivateList) {
  service->Turn();
  ASSERT_TRUE(service->store().loaded);
  EXPECT_EQ(Mode(folder / "vyr4xuserdat.kvd"), 0600u);
  EXPECT_EQ(Mode(folder / "InitialPasswords.txt"), 0600u);
  const std::string list = ReadFile(folder / "InitialPasswords.txt");
  std::set<std::int32_t> digests;
  std::size_t at = 0;
  for (int n = 1; n <= 6; ++n) {
    const std::size_t end = list.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = list.substr(at, end - at);
    const std::string prefix =
        std::to_string(n) + ";" + service->store().users[static_cast<std::size_t>(n)].name + ";";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const std::string password = line.substr(prefix.size());
    EXPECT_EQ(password.size(), 12u);
    EXPECT_EQ(service->store().users[static_cast<std::size_t>(n)].pwd,
              calcpassword(utf2uni(password)));
    digests.insert(service->store().users[static_cast<std::size_t>(n)].pwd);
    at = end + 1;
  }
  EXPECT_EQ(at, list.size());
  EXPECT_EQ(list.find('\r'), std::string::npos) << "plain LF line ends";
  EXPECT_EQ(digests.size(), 6u);
  EXPECT_TRUE(Logged("User_Srv initial passwords of the default users are in "));
  const std::u16string listName = utf2uni((folder / "InitialPasswords.txt").string());
  EXPECT_EQ(forwarders.memoLines(),
            std::vector<std::u16string>{u"User_Srv initial passwords of the default users are in " +
                                        listName})
      << "the window names the file too";
  // list.find(';', 2) finds the ';' after the first user's name, so the next 12 characters are
  // that user's password, which no log line may contain.
  for (const auto& line : log)
    EXPECT_EQ(line.find(list.substr(list.find(';', 2) + 1, 12)), std::string::npos);
  EXPECT_EQ(ReadFile(folder / "U_AccGrp_act.bin").size(), 44u);
}

// A directory stands where the password list should go, so the list cannot be written. The
// defaults are then withheld: nothing is loaded, user 1 stays inactive and neither data file
// exists. The memo gets exactly one line, carrying the system's error text.
TEST_F(UserService, DefaultUsersWaitForTheNextStartWhenTheirPasswordListCannotBeWritten) {
  std::filesystem::create_directory(folder / "InitialPasswords.txt");  // not writable as a file
  service->Turn();
  service->Turn();
  EXPECT_FALSE(service->store().loaded);
  EXPECT_EQ(service->store().users[1].active, 0) << "no user whose password nobody has";
  EXPECT_FALSE(std::filesystem::exists(folder / "vyr4xuserdat.kvd"));
  EXPECT_FALSE(std::filesystem::exists(folder / "U_AccGrp_act.bin"));
  const std::u16string listName = utf2uni((folder / "InitialPasswords.txt").string());
  const std::u16string why =
      u"User_Srv default users not created: their initial passwords could not be written to " +
      listName + u" (" + utf2uni(std::make_error_code(std::errc::is_a_directory).message()) +
      u"); tried again at the next start";
  EXPECT_EQ(forwarders.memoLines(), std::vector<std::u16string>{why}) << "said once, with why";
  EXPECT_TRUE(Logged(uni2utf(why)));
  Up();
  Command(5, "cmd=user;usernr=7;active=2;name=Eva;");
  // While no data is loaded, an edit must not create the user file.
  EXPECT_FALSE(std::filesystem::exists(folder / "vyr4xuserdat.kvd")) << "no edit before the data";

  // With the directory removed, a fresh Init and Turn create the defaults and write the list with
  // mode 0600.
  std::filesystem::remove(folder / "InitialPasswords.txt");
  service->Init();
  service->RunPosted();
  service->Turn();
  EXPECT_TRUE(service->store().loaded);
  EXPECT_EQ(service->store().users[1].name, "Vyr4Master");
  EXPECT_TRUE(std::filesystem::exists(folder / "vyr4xuserdat.kvd"));
  EXPECT_EQ(Mode(folder / "InitialPasswords.txt"), 0600u);
}

// Profiles 4, 2, 1 and 5 are each loaded and sent back unchanged. The file must stay the same and
// a reload must give the same text. Lowering AllAppOpt in profile 4 then takes open_prog from 127
// back to 1, both in the answer and in the file.
TEST_F(UserService, AProfileSentBackUnchangedLoadsAndSavesTheSame) {
  service->Turn();
  Up();
  const std::filesystem::path file = folder / "vyr4xuserdat.kvd";
  // The answer of connection 5 to a load request of profile `n`.
  auto load = [&](int n) {
    Command(5, "cmd=load;x=profil;profilnr=" + std::to_string(n) + ";");
    service->Turn();
    std::string answer;
    for (const std::string& sent : Sent())
      if (sent.rfind("3@5:", 0) == 0) answer = sent.substr(4);
    SendOk();
    return answer;
  };
  struct Case {
    int profile;
    const char* what;
  };
  for (const Case& c :
       {Case{4, "AllAppOpt set"}, Case{2, "isadmin"}, Case{1, "isvyr4master"}, Case{5, "plain"}}) {
    SCOPED_TRACE(c.what);
    const std::string text = load(c.profile);
    ASSERT_EQ(text.rfind("cmd=profil;profilnr=" + std::to_string(c.profile) + ";", 0), 0u);
    const std::string before = ReadFile(file);
    Command(5, text);
    // The change is logged even though nothing differs. addr is empty because the fake forwarders
    // hold no host for connection 5.
    ASSERT_TRUE(Logged(
        "Change;UserSrv;con=5;addr=;cmd=profil;profilnr=" + std::to_string(c.profile) + ";"));
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(load(c.profile), text);
  }

  // The programs still see AllAppOpt granted; lowering it takes its bits away again.
  const std::string expert = load(4);
  EXPECT_EQ(decodeuserprof(expert).rights[right::open_prog], 127u);
  std::string lowered = expert;
  // 14 is the length of "AllAppOpt=127;".
  lowered.replace(lowered.find("AllAppOpt=127;"), 14, "AllAppOpt=0;");
  Command(5, lowered);
  EXPECT_EQ(decodeuserprof(load(4)).rights[right::open_prog], 1u);
  EXPECT_EQ(TVyr4xIni(file.u16string()).ReadInteger(u"userprofil_0004", u"open_prog", 0), 1);
}

// Passwords from the defaults ini are kept only as digests: user 1's pwd equals the digest of
// "Secret-One". No password list is written, and neither data file contains "Secret".
TEST_F(UserService, ConfiguredInitialPasswordsAppearInNoFile) {
  TempFolder defaults;
  WriteFile(defaults / "Vyr4xOvano_dflt.ini",
            "[UserSrv]\r\nInitialPassword1=Secret-One\r\nInitialPassword2=Secret-"
            "Two\r\nInitialPassword3=S3\r\n"
            "InitialPassword4=S4\r\nInitialPassword5=S5\r\nInitialPassword6=S6\r\n");
  // The folder is given with a trailing '/', the same form customerDir() produces.
  const std::string dir = defaults.path().string() + "/";
  Make({std::u16string(dir.begin(), dir.end())});
  service->Turn();
  EXPECT_EQ(service->store().users[1].pwd, calcpassword(u"Secret-One"));
  EXPECT_FALSE(std::filesystem::exists(folder / "InitialPasswords.txt"));
  for (const char* name : {"vyr4xuserdat.kvd", "U_AccGrp_act.bin"})
    EXPECT_EQ(ReadFile(folder / name).find("Secret"), std::string::npos) << name;
}

// All 13 items must go to connection 5, one per sendok, in the order profile n then user n for
// ascending n, ending with the group.
TEST_F(UserService, LoadAllAnswersTheAskingConnectionOnlyOneItemPerSendOk) {
  const std::vector<std::string> texts = LoadAll();
  ASSERT_EQ(texts.size(), 13u);
  // Profile n, user n in ascending n, then the groups.
  EXPECT_EQ(texts[0].rfind("3@5:cmd=profil;profilnr=1;", 0), 0u);
  EXPECT_EQ(texts[1].rfind("3@5:cmd=user;usernr=1;", 0), 0u);
  EXPECT_EQ(texts[11].rfind("3@5:cmd=user;usernr=6;", 0), 0u);
  // The last item in full: the defaults' single group 0.
  EXPECT_EQ(texts[12],
            "3@5:cmd=group;groupnr=0;flags=3;parentgroup=0;rprights=3;name=Access Group #0;");
}

// A management client asks for everything again before the first answer is done: it gets
// two whole answers, each with its end (the groups), one after the other.
TEST_F(UserService, TwoLoadAllFromOneClientGetTwoWholeAnswers) {
  std::vector<std::string> heads;
  // The second request comes after the third item, and the test expects 26 heads: the whole answer
  // twice, the second only after the first has ended.
  for (const std::string& t : LoadAll(3))
    heads.push_back(t.substr(0, t.find(';', t.find(';') + 1) + 1));
  std::vector<std::string> whole;
  for (int n = 1; n <= 6; ++n) {
    whole.push_back("3@5:cmd=profil;profilnr=" + std::to_string(n) + ";");
    whole.push_back("3@5:cmd=user;usernr=" + std::to_string(n) + ";");
  }
  whole.push_back("3@5:cmd=group;groupnr=0;");
  std::vector<std::string> twice = whole;
  twice.insert(twice.end(), whole.begin(), whole.end());
  EXPECT_EQ(heads, twice);
}

// Two single-user loads are queued: the first goes out at once and the second waits. A sendok of
// kind 149 releases nothing, while one from connection 5 of kind 20 does.
TEST_F(UserService, ASendOkOfAnotherKindIsNotOne) {
  service->Turn();
  Up();
  Command(5, "cmd=load;x=user;usernr=1;");
  Command(5, "cmd=load;x=user;usernr=2;");
  service->Turn();
  EXPECT_EQ(Sent().size(), 1u);
  link->DeliverFrame(0, hubmsg::kText, 149, "sendok");
  EXPECT_EQ(Sent().size(), 0u);
  Command(5, "sendok");
  EXPECT_EQ(Sent().size(), 1u) << "a client of the kind may release the item, as the hub does";
}

// The edit is logged with the sender's address from forwarders.remoteHost[7]. It is saved under
// section user_0007 and announced once as a type-14 frame to connection 0 that names the master
// address set just before.
TEST_F(UserService, AnEditIsSavedLoggedWithItsSenderAndAnnounced) {
  service->Turn();
  Up();
  forwarders.remoteHost[7] = "192.168.4.20";
  forwarders.masterAddress = vyrip_stuct{0x0A000001};
  Command(7, "cmd=user;usernr=7;active=2;name=Eva;pwd=99;");
  EXPECT_TRUE(Logged("Change;UserSrv;con=7;addr=192.168.4.20;cmd=user;usernr=7;"));
  EXPECT_EQ(Sent(), (std::vector<std::string>{"14@0:AccesGroupUpdate=10.0.0.1;CC=4;"}));
  EXPECT_EQ(link->sent.size(), 0u);
  TVyr4xIni ini((folder / "vyr4xuserdat.kvd").u16string());
  EXPECT_EQ(ini.ReadRawString(u"user_0007", u"name", ""), "Eva");
  // The refused number is logged with reason=number, and no frame follows.
  Command(7, "cmd=user;usernr=66543;active=2;name=Eva;");
  EXPECT_TRUE(Logged(
      "Change;UserSrv;con=7;addr=192.168.4.20;cmd=user;usernr=66543;refused;reason=number;"));
  EXPECT_EQ(Sent(), std::vector<std::string>{}) << "nothing saved, nothing announced";
}

TEST_F(UserService, AnEditWhileTheUserFileIsUnreadablePublishesNoGroups) {
  // A [global] section followed by 4u << 20 = 4194304 semicolons. Once such a file is loaded, an
  // edit cannot be saved, the file stays untouched, no group file appears and nothing is
  // announced.
  const std::string tooLarge = "[global]\r\n" + std::string(4u << 20, ';') + "\r\n";
  WriteFile(folder / "vyr4xuserdat.kvd", tooLarge);
  service->Turn();
  Up();
  Command(7, "cmd=user;usernr=7;active=2;name=Eva;");
  EXPECT_TRUE(Logged("User_Srv user data could not be saved: "));
  EXPECT_EQ(ReadFile(folder / "vyr4xuserdat.kvd"), tooLarge);
  EXPECT_FALSE(std::filesystem::exists(folder / "U_AccGrp_act.bin"))
      << "the groups the controllers get follow the saved data, not an empty table";
  EXPECT_EQ(Sent(), std::vector<std::string>{});
}

// A full disk: the edit is not announced, the clients are served the file as it is, the
// operator is told once, and the next save after space returns writes every edit kept.
TEST_F(UserService, EditsOnAFullDiskWaitAndAreSavedWithTheNextOne) {
  service->Turn();
  Up();
  // Counts memo lines about a failed save, so the test can check that two failures tell the
  // operator only once.
  const auto told = [this] {
    std::size_t n = 0;
    for (const std::u16string& line : forwarders.memoLines())
      n += line.find(u"User_Srv user data could not be saved") != std::u16string::npos;
    return n;
  };
  {
    // While `full` lives, both edits fail to save. Nothing is announced, and user 7 in memory
    // stays as the file holds it.
    NoDiskSpace full;
    Command(7, "cmd=user;usernr=7;active=2;name=Eva;");
    Command(7, "cmd=user;usernr=8;active=2;name=Max;");
    EXPECT_EQ(Sent(), std::vector<std::string>{}) << "nothing announced";
    EXPECT_EQ(service->store().users[7].name, "") << "served as the file holds it";
    EXPECT_EQ(told(), 1u);
  }
  // Once space is back, this one edit saves all three users, the store shows user 8, a single
  // announcement goes out and the memo says the data was saved again.
  Command(7, "cmd=user;usernr=9;active=2;name=Ida;");
  TVyr4xIni ini((folder / "vyr4xuserdat.kvd").u16string());
  EXPECT_EQ(ini.ReadRawString(u"user_0007", u"name", ""), "Eva");
  EXPECT_EQ(ini.ReadRawString(u"user_0008", u"name", ""), "Max");
  EXPECT_EQ(ini.ReadRawString(u"user_0009", u"name", ""), "Ida");
  EXPECT_EQ(service->store().users[8].name, "Max");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"14@0:AccesGroupUpdate=0.0.0.0;CC=4;"}));
  EXPECT_EQ(forwarders.memoLines().back(), u"User_Srv user data saved again");
}

// The user file holds every digest: found readable by others, it is narrowed and logged.
TEST_F(UserService, AUserFileReadableByOthersIsNarrowedAtLoad) {
  // The first Turn writes the file with mode 0600. After it is widened to 0644, Init and Turn
  // narrow it back and log the change.
  service->Turn();
  std::filesystem::permissions(folder / "vyr4xuserdat.kvd", std::filesystem::perms(0644));
  service->Init();
  service->RunPosted();
  service->Turn();
  EXPECT_EQ(Mode(folder / "vyr4xuserdat.kvd"), 0600u);
  EXPECT_TRUE(Logged("User_Srv user data file was readable by others: now by its owner only"));
}

// The defaults are saved while the link is down. On Up the service sends three frames: the second
// subscribes to card reads and the third is the delayed announcement, after which nothing remains
// queued.
TEST_F(UserService, AnAnnouncementTheLinkCouldNotTakeGoesAtTheNextIdentification) {
  service->Turn();  // the defaults are saved while the link is down
  link->Up();
  std::vector<std::string> sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1], "6@0:8") << "the subscription to card reads";
  EXPECT_EQ(sent[2], "14@0:AccesGroupUpdate=0.0.0.0;CC=4;");
  EXPECT_EQ(link->sent.size(), 0u);
}

// Init reads the settings again, so the changed customerDir points the service at the other
// folder. Its user 42 loads, and the default user 1 from the first folder is no longer active.
TEST_F(UserService, InitLoadsTheNewCustomersFile) {
  service->Turn();
  TempFolder other;
  WriteFile(other / "vyr4xuserdat.kvd", "[user_0042]\r\nactive=2\r\nname=Other\r\n");
  customerDir = other.customerDir();
  service->Init();
  service->RunPosted();
  service->Turn();
  EXPECT_EQ(service->store().users[42].name, "Other");
  EXPECT_EQ(service->store().users[1].active, 0);
}

}  // namespace
}  // namespace vyr4::test
