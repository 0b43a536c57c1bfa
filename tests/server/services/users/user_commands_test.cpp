/*
 * Tests for the user command handler. HandleCommand parses one command text for a connection and
 * either queues load requests in UserRequests or checks a record and writes it into UserStore.
 * Take then hands out the queued answers one at a time for each connection, reading the store as
 * it goes. The tests drain those answers to check their order: a load-all gives profile and user
 * pairs, then group 0. They also check that refused records leave the store untouched and that cut
 * workstation identifiers keep their stored value.
 */
#include "server/services/users/user_commands.h"

#include <gtest/gtest.h>

#include "lib/users/profile_string.h"

namespace vyr4::test {
namespace {

using namespace users;

class UserCommands : public ::testing::Test {
 protected:
  // Every test starts from default data for numbers 1 to 6, with the store flagged as loaded. So a
  // load-all drains six profile/user pairs plus one group answer, 13 answers in all.
  UserCommands() {
    store.Clear();
    SetDefaultUserData(store, {1, 2, 3, 4, 5, 6});
    store.loaded = true;
  }
  CommandResult Run(const std::string& text, int conid = 5) {
    return HandleCommand(store, requests, text, conid);
  }
  // Every connection's answers, connection by connection, each in its order.
  std::vector<std::string> Drain() {
    // Indexed by a.kind, so the answer kinds must run profile, user, group as 0, 1, 2.
    static constexpr const char* kKinds[] = {":profil ", ":user ", ":group "};
    std::vector<std::string> out;
    UserRequests::Answer a;
    for (int conid = 0; conid < UserRequests::kConnections; ++conid) {
      // Take fills a with the connection's next answer until none is left. Within a connection the
      // output keeps queue order, and connections appear in ascending number.
      while (requests.Take(conid, a, store))
        out.push_back(std::to_string(conid) + kKinds[a.kind] + std::to_string(a.number));
    }
    return out;
  }

  std::unique_ptr<UserStore> owned = std::make_unique<UserStore>();
  UserStore& store = *owned;
  UserRequests requests;
};

TEST_F(UserCommands, LoadRequests) {
  EXPECT_EQ(Run("cmd=load;what=all;").kind, CommandResult::kLoad);
  std::vector<std::string> all = Drain();
  // 13 = profile n and user n for n from 1 to 6, then group 0 last.
  ASSERT_EQ(all.size(), 13u);
  EXPECT_EQ(all[0], "5:profil 1");
  EXPECT_EQ(all[1], "5:user 1");
  EXPECT_EQ(all[11], "5:user 6");
  EXPECT_EQ(all[12], "5:group 0");
  EXPECT_EQ(Run("cmd=load;x=all;", 1000).kind, CommandResult::kIgnored);
  EXPECT_EQ(Run("cmd=load;=all;", 9).kind, CommandResult::kLoad) << "any key, even an empty one";
  EXPECT_EQ(Drain().size(), 13u);
  // A number of 1024 drops the request. The unparsable "abc" at the next line still queues user 0,
  // as the drain below shows.
  EXPECT_EQ(Run("cmd=load;x=user;usernr=1024;").kind, CommandResult::kIgnored);
  Run("cmd=load;x=user;usernr=abc;");
  Run("cmd=load;x=profil;profilnr=3;");
  Run("cmd=load;x=group;groupnr=255;", 7);
  EXPECT_EQ(Drain(), (std::vector<std::string>{"5:user 0", "5:profil 3", "7:group 255"}));
}

// A request for everything while the connection's answers are under way waits behind them and
// gets a whole set of its own, with its end (the groups); it dies with its connection.
TEST_F(UserCommands, ALoadAllAskedAgainBeforeItsAnswerIsDoneGetsAWholeAnswerOfItsOwn) {
  Run("cmd=load;x=all;");
  UserRequests::Answer a;
  // These two takes remove profile 1 and user 1, so the first set resumes at profile 2. The second
  // load-all waits behind it as a complete set of 13.
  ASSERT_TRUE(requests.Take(5, a, store));
  ASSERT_TRUE(requests.Take(5, a, store));
  Run("cmd=load;x=all;");
  // Connection 6's single record is asked before its load-all, so it drains first on that
  // connection.
  Run("cmd=load;x=user;usernr=9;", 6);
  Run("cmd=load;x=all;", 6);
  const std::vector<std::string> answers = Drain();
  std::vector<std::string> expected;
  for (int n = 2; n <= 6; ++n)
    for (const char* kind : {"5:profil ", "5:user "}) expected.push_back(kind + std::to_string(n));
  expected.push_back("5:group 0");
  for (int n = 1; n <= 6; ++n)
    for (const char* kind : {"5:profil ", "5:user "}) expected.push_back(kind + std::to_string(n));
  expected.push_back("5:group 0");
  expected.push_back("6:user 9");
  for (int n = 1; n <= 6; ++n)
    for (const char* kind : {"6:profil ", "6:user "}) expected.push_back(kind + std::to_string(n));
  expected.push_back("6:group 0");
  EXPECT_EQ(answers, expected);

  Run("cmd=load;x=all;");
  ASSERT_TRUE(requests.Take(5, a, store));
  Run("cmd=load;x=all;");
  // Forget drops both the set already under way and the one queued behind it.
  requests.Forget(5);
  EXPECT_FALSE(requests.Waiting(5));
  EXPECT_TRUE(Drain().empty());
}

// A record asked while the connection's load-all is under way, right after a profile went,
// comes behind that profile's user: between two pairs, never inside one.
TEST_F(UserCommands, ARecordAskedDuringALoadAllGoesBetweenItsPairs) {
  struct Case {
    const char* ask;
    const char* answer;
  };
  for (const Case& c : {Case{"cmd=load;x=user;usernr=1;", "5:user 1"},
                        Case{"cmd=load;x=profil;profilnr=2;", "5:profil 2"},
                        Case{"cmd=load;x=profil;profilnr=3;", "5:profil 3"}}) {
    SCOPED_TRACE(c.ask);
    requests.Clear();
    Run("cmd=load;x=all;");
    UserRequests::Answer a;
    // The five takes are profile 1, user 1, profile 2, user 2 and profile 3. User 3 must follow
    // before the asked record, even when that record was already sent earlier in the set.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(requests.Take(5, a, store));  // up to profile 3
    ASSERT_EQ(a.kind, UserRequests::Answer::kProfile);
    ASSERT_EQ(a.number, 3);
    Run(c.ask);
    std::vector<std::string> expected = {"5:user 3", c.answer};
    for (int n = 4; n <= 6; ++n)
      for (const char* kind : {"5:profil ", "5:user "})
        expected.push_back(kind + std::to_string(n));
    expected.push_back("5:group 0");
    EXPECT_EQ(Drain(), expected);
  }
}

TEST_F(UserCommands, RecordsAreCheckedBeforeTheyReplaceAnything) {
  // A copy, so the end of the test can show that no refused text changed users, profiles or
  // groups.
  const UserStore before = store;
  struct Case {
    const char* text;
    const char* reason;
  };
  for (const Case& c : {Case{"cmd=user;usernr=0;active=2;name=X;", "number"},
                        Case{"cmd=user;usernr=66543;active=2;name=X;", "number"},
                        Case{"cmd=user;usernr=abc;active=2;name=X;", "number"},
                        Case{"cmd=user;active=2;name=X;", "number"},
                        Case{"cmd=user;usernr=7;active=2;name=A\r\nB;", "text"},
                        // The decoder takes the last number, and another "cmd" empties it.
                        Case{"cmd=user;usernr=5;active=2;name=X;usernr=66543;", "number"},
                        Case{"cmd=user;usernr=5;active=2;name=X;cmd=profil;", "number"},
                        Case{"cmd=profil;profilnr=5;active=2;name=X;cmd=user;", "number"},
                        Case{"cmd=group;groupnr=4;flags=1;name=X;cmd=user;", "number"},
                        Case{"cmd=profil;profilnr=1024;active=2;name=X;", "number"},
                        Case{"cmd=group;groupnr=256;flags=1;name=X;", "number"}}) {
    SCOPED_TRACE(c.text);
    const CommandResult r = Run(c.text);
    EXPECT_EQ(r.kind, CommandResult::kRefused);
    EXPECT_EQ(r.reason, c.reason);
  }
  // A 129-character name is refused. Its fields still carry just the command and the number, the
  // same form a change reports.
  const CommandResult longText =
      Run("cmd=user;usernr=7;active=2;name=" + std::string(129, 'a') + ";");
  EXPECT_EQ(longText.kind, CommandResult::kRefused);
  EXPECT_EQ(longText.fields, "cmd=user;usernr=7;");
  EXPECT_TRUE(store.users == before.users);
  EXPECT_TRUE(store.profiles == before.profiles);
  EXPECT_TRUE(store.groups == before.groups);
}

TEST_F(UserCommands, ChangesReplaceTheRecordAtItsNumber) {
  const CommandResult r = Run("cmd=user;usernr=7;active=2;name=Eva;pwd=123;accgroup0=4;");
  EXPECT_EQ(r.kind, CommandResult::kChanged);
  EXPECT_EQ(r.fields, "cmd=user;usernr=7;") << "never the digest";
  EXPECT_EQ(store.users[7].name, "Eva");
  EXPECT_EQ(store.users[7].usernr, 7);
  EXPECT_EQ(store.users[7].pwd, 123);
  // An empty name overrides active=2.
  Run("cmd=user;usernr=7;active=2;name=;");
  EXPECT_EQ(store.users[7].active, 0) << "a nameless user is stored inactive";
  EXPECT_EQ(Run("cmd=group;groupnr=0;flags=3;rprights=1;name=G;").kind, CommandResult::kChanged);
  EXPECT_EQ(store.dataversion, 1);
  EXPECT_EQ(store.groups[0].name, "G");
}

TEST_F(UserCommands, AWorkstationIdentifierThatComesBackCutKeepsItsStoredValue) {
  store.profiles[3].wsid[0] = 0x123456789ABCDEF0ull;
  store.profiles[3].wsid[1] = 0x1111111122222222ull;
  vyruserprofil edited = store.profiles[3];
  edited.autologoff = 30;
  // The text goes through the same encoder the service uses for answers, so each identifier's high
  // 32 bits are lost.
  std::string text = calcprofilstr(edited);  // low 32 bits of each identifier
  ASSERT_EQ(Run(text).kind, CommandResult::kChanged);
  EXPECT_EQ(store.profiles[3].autologoff, 30);
  // The low 32 bits that come back match the stored value, so the full 64-bit identifier is kept
  // instead of the cut one.
  EXPECT_EQ(store.profiles[3].wsid[0], 0x123456789ABCDEF0ull);
  EXPECT_EQ(store.profiles[3].wsid[1], 0x1111111122222222ull);
  // 77 differs from the stored low bits (0x22222222), so it is taken as a new value and replaces
  // the stored identifier.
  edited.wsid[1] = 77;
  Run(calcprofilstr(edited));
  EXPECT_EQ(store.profiles[3].wsid[1], 77u) << "a new value is taken";
}

}  // namespace
}  // namespace vyr4::test
