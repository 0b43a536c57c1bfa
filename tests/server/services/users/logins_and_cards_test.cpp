// Logins, activity lines, alert levels, user details, aliases and card reads through the user
// service with a fake hub link.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "lib/text/convert.h"
#include "lib/users/profile_string.h"
#include "server/services/users/user_service.h"
#include "tests/fixtures/fake_forwarders.h"
#include "tests/fixtures/fake_service_link.h"
#include "tests/server/services/users/users_test_util.h"

namespace vyr4::test {
namespace {

class LoginsAndCards : public ::testing::Test {
 protected:
  LoginsAndCards() {
    // Ann (1) has digest 0xABCD, profile 1, groups 3, 7 and 255, card 1234 and an alias. Bo (2) is
    // active 1 with card 9. Cy (3) has card 4294967295 and eight group slots of 0. Di (4) shares
    // Ann's card number. Profile 1 is Staff, with all workstations allowed and autologoff 7.
    WriteFile(folder / "vyr4xuserdat.kvd",
              "[user_0001]\r\nactive=2\r\nname=Ann\r\npasswort=0x0000ABCD\r\nprofil_id00="
              "1\r\nalias=A1\r\n"
              "accgroup00=3\r\naccgroup01=7\r\naccgroup02=255\r\nrfid=0000001234\r\nphone=55\r\n"
              "[user_0002]\r\nactive=1\r\nname=Bo\r\nalias=Hidden\r\nrfid=0000000009\r\n"
              "[user_0003]\r\nactive=2\r\nname=Cy\r\nrfid=4294967295\r\nprofil_id00="
              "1\r\naccgroup00=0\r\naccgroup01=0\r\n"
              "accgroup02=0\r\naccgroup03=0\r\naccgroup04=0\r\naccgroup05=0\r\naccgroup06="
              "0\r\naccgroup07=0\r\n"
              "[user_0004]\r\nactive=2\r\nname=Di\r\nrfid=1234\r\n"
              "[userprofil_0001]\r\nactive=2\r\nprofilname=Staff\r\nallws=1\r\nautologoff=7\r\n");
    HubServiceDeps deps;
    deps.settings = [this] {
      OvanoProperties p;
      p.vyr4port = 6162;
      p.CustomerDir = folder.customerDir();
      // Vyrnr 200 shows up at byte 17 of the card answers.
      p.Vyrnr = 200;
      return p;
    };
    deps.clock = &clock;
    deps.link = FakeServiceLink::Factory(&link);
    deps.log = [](const std::u16string&) {};
    service = std::make_unique<TVyr4OvanoUserSrv>(
        forwarders, deps, TVyr4OvanoUserSrv::Options{{}, {}, [this](const std::string& line) {
                                                       activity.push_back(line);
                                                     }});
    // Init, the posted work and a first Turn all run before Up, and the frames sent on Up are
    // dropped.
    service->Init();
    service->RunPosted();
    service->Turn();
    link->Up();
    link->sent.clear();
  }
  void Message(std::uint16_t conid, const std::string& text, std::uint8_t sender = 28) {
    // Login requests are kLogin frames; sender 28 is the default.
    link->DeliverFrame(conid, hubmsg::kLogin, sender, text);
  }
  // The acknowledgement of a paced item: the text "sendok" from type 148 on connection 0.
  void SendOk() { link->DeliverFrame(0, hubmsg::kText, 148, "sendok"); }
  // Everything sent, one step at a time, until nothing more goes.
  std::vector<vyr4csdatamsg> Drain() {
    // The acknowledgement may itself send the next item; only when it sends nothing is a Turn
    // needed to continue.
    std::vector<vyr4csdatamsg> all;
    service->Turn();
    while (!link->sent.empty()) {
      all.insert(all.end(), link->sent.begin(), link->sent.end());
      link->sent.clear();
      SendOk();
      if (link->sent.empty()) service->Turn();
    }
    return all;
  }
  static std::vector<vyr4csdatamsg> OfType(const std::vector<vyr4csdatamsg>& frames,
                                           std::uint8_t type) {
    std::vector<vyr4csdatamsg> out;
    for (const auto& f : frames)
      if (f.msgtype == type) out.push_back(f);
    return out;
  }
  // Length 34 is the 26 header bytes plus eight data bytes: 0x40, the reader, 0x60, the count 4
  // and four card bytes. The node goes into the high byte of addr1, with 0x11 in the low byte, and
  // the command is 56.
  canmsg40_stuct CardRead(std::uint16_t node, std::uint8_t reader, std::array<int, 4> card) {
    canmsg40_stuct f;
    f.setLength(34);
    f.setAddr1(static_cast<std::uint16_t>(node << 8 | 0x11));
    f.setCommand(56);
    f.b[26] = 0x40;
    f.b[27] = reader;
    f.b[28] = 0x60;
    f.b[29] = 4;
    for (int i = 0; i < 4; ++i)
      f.b[30 + static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(card[static_cast<std::size_t>(i)]);
    return f;
  }
  void Card(const canmsg40_stuct& f) {
    // Only the frame's first length() bytes are delivered, as a kCan frame of type 130.
    link->DeliverFrame(0, hubmsg::kCan, 130,
                       std::string(reinterpret_cast<const char*>(f.b.data()), f.length()));
  }

  TempFolder folder;
  ManualClock clock{46000.5, 1000};
  FakeForwarders forwarders;
  FakeServiceLink* link = nullptr;
  std::vector<std::string> activity;
  std::unique_ptr<TVyr4OvanoUserSrv> service;
};

TEST_F(LoginsAndCards, ALoginIsAnsweredToItsConnectionAndLoggedAndBringsTheLevelsAgain) {
  // "0000abcd" is read as hex in either case and matches Ann's digest 0xABCD; the ClID becomes
  // wsid[0] of the returned Staff profile.
  Message(12, "ClID=00000000000000AB;login=Ann;pwd=0000abcd;");
  const auto frames = Drain();
  const auto replies = OfType(frames, hubmsg::kLogin);
  // The reply goes to connection 12. The login also triggers 128 level broadcasts to connection 0,
  // with indexes 0 to 127.
  ASSERT_EQ(replies.size(), 1u + 128u);
  EXPECT_EQ(replies[0].conid, 12);
  const vyruserprofil profile = decodeuserprof(replies[0].data);
  EXPECT_EQ(profile.name, "Staff");
  EXPECT_EQ(profile.autologoff, 7);
  EXPECT_EQ(profile.wsid[0], 0xABu);
  EXPECT_EQ(replies[1].conid, 0);
  EXPECT_EQ(replies[1].data, "AlertLevelBroadCast=0;alidx=0;");
  EXPECT_EQ(replies[128].data, "AlertLevelBroadCast=0;alidx=127;");
  EXPECT_EQ(activity, std::vector<std::string>{
                          "CLID=00000000000000AB;user=Ann;App=Ovano;LoginProfileCheck=Staff;"});
}

TEST_F(LoginsAndCards, TwoLoginsBeforeTheAnswerGiveOneAnswerWithTheLaterResultAndTwoLines) {
  // Both logins are logged, but only one answer goes out, carrying the second login's result,
  // which had the wrong digest.
  Message(12, "ClID=00000000000000AB;login=Ann;pwd=ABCD;");
  Message(12, "ClID=00000000000000AB;login=Ann;pwd=FFFF;");
  const auto replies = OfType(Drain(), hubmsg::kLogin);
  ASSERT_EQ(replies.size(), 1u + 128u);
  EXPECT_EQ(decodeuserprof(replies[0].data).name, "") << "the later login had a wrong digest";
  ASSERT_EQ(activity.size(), 2u);
  EXPECT_EQ(activity[1], "CLID=00000000000000AB;user=Ann;App=Ovano;LoginProfileCheck=;");
}

TEST_F(LoginsAndCards, MalformedDigestsFindNoUserAndAHostsLoginIsNotAnswered) {
  // A wrong key, an empty digest, a nine-digit digest, a "0x"-prefixed digest or no digest at all
  // each still gets a reply with the empty profile.
  for (const char* text :
       {"ClID=1;login=Ann;pw=0000ABCD;", "ClID=1;login=Ann;pwd=;",
        "ClID=1;login=Ann;pwd=123456789;", "ClID=1;login=Ann;pwd=0xABCD;", "ClID=1;login=Ann;"}) {
    SCOPED_TRACE(text);
    activity.clear();
    Message(12, text);
    const auto replies = OfType(Drain(), hubmsg::kLogin);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(decodeuserprof(replies[0].data).name, "");
  }
  activity.clear();
  // Sender 157 on connection 0 is logged but gets no reply and no levels.
  Message(0, "ClID=1;login=Ann;pwd=ABCD;", 157);
  EXPECT_TRUE(OfType(Drain(), hubmsg::kLogin).empty()) << "no answer and no levels";
  EXPECT_EQ(activity.size(), 1u) << "but logged";
}

TEST_F(LoginsAndCards, ClientTextsCannotForgeLogLines) {
  // Every CR or LF in a client's text becomes a space in the activity line, so "Ann\n" ends up as
  // "Ann " and "x\ry" as "x y". The ClID is written as 16 hex digits.
  Message(12, "ClID=1;login=Ann\r\nCLID=FORGED;pwd=ABCD;");
  Message(12, "ClID=1;activity=Ann\n;App=Scan;action=x\ry;");
  Drain();
  ASSERT_EQ(activity.size(), 2u);
  for (const auto& line : activity)
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
  EXPECT_EQ(activity[1], "CLID=0000000000000001;user=Ann ;App=Scan;action=x y;");
}

TEST_F(LoginsAndCards, AnActivityLineRunsUpToTheFirstEmptyField) {
  // Fields are copied up to ";;": "=5" and "done" stay, and "late=1" is dropped.
  Message(12, "ClID=1;activity=Ann;App=Scan;=5;done;;late=1;");
  Drain();
  EXPECT_EQ(activity, std::vector<std::string>{"CLID=0000000000000001;user=Ann;App=Scan;=5;done;"});
}

TEST_F(LoginsAndCards, AlertLevelsKeepTheHighestAndMinusOneResets) {
  auto levels = [&] {
    std::vector<std::string> out;
    for (const auto& f : OfType(Drain(), hubmsg::kLogin)) out.push_back(f.data);
    return out;
  };
  // A 5 from sender 28 is broadcast under index 28. A 3 from sender 28 | 0x80 sends nothing while
  // the 5 is kept. -1 resets the level to 0, which is broadcast. A further 0 changes nothing and
  // sends nothing.
  Message(0, "AlertLevel=5;", 28);
  EXPECT_EQ(levels(), std::vector<std::string>{"AlertLevelBroadCast=5;alidx=28;"});
  Message(0, "AlertLevel=3;", 28 | 0x80);
  EXPECT_EQ(levels(), std::vector<std::string>{});
  Message(0, "AlertLevel=-1;", 28);
  EXPECT_EQ(levels(), std::vector<std::string>{"AlertLevelBroadCast=0;alidx=28;"});
  Message(0, "AlertLevel=0;", 28);
  EXPECT_EQ(levels(), std::vector<std::string>{});
}

TEST_F(LoginsAndCards, DetailsAndAliasesGoToTheirConnection) {
  Message(7, "getuserdata=1;");
  Message(8, "getuseralias;");
  // The request on connection 0 gets no text, so four requests give three replies.
  Message(0, "getuseralias;");
  Message(9, "getuserdata=2;");  // active 1: a user all the same
  const auto texts = OfType(Drain(), hubmsg::kText);
  ASSERT_EQ(texts.size(), 3u);
  // The connections take turns.
  EXPECT_EQ(texts[0].conid, 7);
  EXPECT_EQ(texts[0].data,
            "userdetails=1;name=Ann;fullname=;alias=A1;phone=55;depmt=;cmnt=;email=;");
  EXPECT_EQ(texts[1].conid, 8);
  // The alias list counts both users that have an alias, including Bo, who is active 1.
  EXPECT_EQ(texts[1].data, "useralias=2;usridx=1;alias=A1;usridx=2;alias=Hidden;");
  EXPECT_EQ(texts[2].conid, 9);
}

TEST_F(LoginsAndCards, CardReadsAreAnsweredLowestStationFirstWithTheOwnersGroups) {
  // The card bytes 0, 0, 4, 0xD2 make 1234, which matches both Ann and Di; the answer carries
  // Ann's groups 3 and 7.
  Card(CardRead(0x03, 0x05, {0, 0, 4, 0xD2}));           // Ann: groups 3 and 7
  Card(CardRead(0x01, 0x02, {0xFF, 0xFF, 0xFF, 0xFF}));  // Cy: all eight slots 0
  const auto cans = OfType(Drain(), hubmsg::kCan);
  ASSERT_EQ(cans.size(), 2u);
  const std::string& first = cans[0].data;  // marked kind 0x80 with two extra bytes
  // Node 1 comes before node 3, so Cy's read is answered first. Cy's answer is four bytes longer
  // than Ann's.
  EXPECT_EQ(static_cast<std::uint8_t>(first[19]), 0x01) << "station 0x0102 first";
  ASSERT_EQ(first.size(), 36u + 2u);
  EXPECT_EQ(first.substr(26, 10), std::string("\x41\x02\x00\x03\0\0\0\0\0\0", 10))
      << "six groups 0";
  const std::string& ann = cans[1].data;
  ASSERT_EQ(ann.size(), 32u + 2u);
  // Byte 0 holds the whole length, 34, and byte 2 holds the mark 0x80 that goes with the two final
  // bytes.
  EXPECT_EQ(static_cast<std::uint8_t>(ann[0]), 34);
  EXPECT_EQ(static_cast<std::uint8_t>(ann[2]), 0x80);
  EXPECT_EQ(static_cast<std::uint8_t>(ann[16]), 3);
  // Byte 17 is the Vyrnr 200 from the settings.
  EXPECT_EQ(static_cast<std::uint8_t>(ann[17]), 200);
  EXPECT_EQ(static_cast<std::uint8_t>(ann[18]), 0xFC);
  EXPECT_EQ(static_cast<std::uint8_t>(ann[19]), 0x03);
  EXPECT_EQ(static_cast<std::uint8_t>(ann[20]), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(ann[21]), 0x03);
  EXPECT_EQ(static_cast<std::uint8_t>(ann[22]), 56);
  EXPECT_EQ(ann.substr(23, 9), std::string("\x05\xFF\xFF\x41\x05\x00\x01\x03\x07", 9));
  EXPECT_EQ(ann.substr(32), std::string("\0\0", 2)) << "controller 0, line 0";
}

// Client 3 asks for everything again with every record it gets, as a management client in a
// loop does, and readers read cards between the steps, five at once too. Every card is
// answered in the turn that follows its read, also while a paced item waits for its "sendok";
// the other clients' record and detail requests are answered before the repeater's next full
// set.
TEST_F(LoginsAndCards, CardsAreAnsweredAtOnceAndOtherRequestsGoOnWhileAClientRepeatsLoadAll) {
  // Client 3's load keeps one paced item in flight. Five card reads are then answered together in
  // a single Turn, reader 1 first.
  const auto loadAll = [&] { link->DeliverFrame(3, hubmsg::kText, 20, "cmd=load;x=all;"); };
  const auto readerOf = [](const vyr4csdatamsg& f) { return static_cast<int>(f.data[27]); };
  loadAll();
  service->Turn();
  ASSERT_EQ(link->sent.size(), 1u);  // in flight
  link->sent.clear();
  for (std::uint8_t reader = 5; reader >= 1; --reader)
    Card(CardRead(0x03, reader, {0, 0, 4, 0xD2}));
  service->Turn();
  ASSERT_EQ(link->sent.size(), 5u) << "five readers at once, with an item in flight";
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(link->sent[static_cast<std::size_t>(i)].msgtype, hubmsg::kCan);
    EXPECT_EQ(readerOf(link->sent[static_cast<std::size_t>(i)]), i + 1) << "lowest station first";
  }
  link->sent.clear();

  // Connection 9 asks for one record and connection 8 for details, while client 3 repeats its load
  // after every item.
  link->DeliverFrame(9, hubmsg::kText, 20, "cmd=load;x=user;usernr=4;");
  Message(8, "getuserdata=1;");
  constexpr int kFullSet = 8;  // numbers 1 to 4, profile and user each
  int toRepeater = 0;
  std::optional<int> records, details;
  // Each step reads a card, which the next Turn must answer on its own, then lets one paced text
  // go. toRepeater counts the items sent to client 3 before 9's and 8's answers; both answers must
  // arrive before client 3 has received a full set of eight.
  for (int step = 0; step < 4 * kFullSet && (!records || !details); ++step) {
    const auto reader = static_cast<std::uint8_t>(step % 8 + 1);
    Card(CardRead(0x04, reader, {0, 0, 0, 8}));
    service->Turn();
    ASSERT_EQ(link->sent.size(), 1u) << "step " << step;
    EXPECT_EQ(link->sent[0].msgtype, hubmsg::kCan);
    EXPECT_EQ(readerOf(link->sent[0]), reader);
    link->sent.clear();
    loadAll();
    SendOk();  // the next paced item
    ASSERT_EQ(link->sent.size(), 1u) << "step " << step;
    const vyr4csdatamsg& f = link->sent[0];
    ASSERT_EQ(f.msgtype, hubmsg::kText);
    if (f.conid == 9) records = toRepeater;
    if (f.conid == 8) details = toRepeater;
    if (f.conid == 3) ++toRepeater;
    link->sent.clear();
  }
  ASSERT_TRUE(records) << "no answer to the record request while one client repeats its load";
  ASSERT_TRUE(details) << "no answer to the detail request while one client repeats its load";
  EXPECT_LT(*records, kFullSet) << "before the repeating client's next full set";
  EXPECT_LT(*details, kFullSet) << "before the repeating client's next full set";
}

// Clients 4 and 6 both ask for everything; 6 asks again with every answer it gets. Client 4
// gets its answers in their order (profile n, user n in ascending n, then the groups) while
// the two take turns.
TEST_F(LoginsAndCards, EachConnectionsAnswersKeepTheirOrderWhileConnectionsTakeTurns) {
  // Client 4 first defines group 2, so its full load ends with that group, after profiles and
  // users 1 to 4.
  link->DeliverFrame(4, hubmsg::kText, 20,
                     "cmd=group;groupnr=2;flags=1;parentgroup=0;rprights=3;name=Two;");
  link->DeliverFrame(4, hubmsg::kText, 20, "cmd=load;x=all;");
  link->DeliverFrame(6, hubmsg::kText, 20, "cmd=load;x=all;");
  std::map<int, std::vector<std::string>> got;
  std::vector<int> order;
  service->Turn();
  // Until client 4 has had nothing for three steps.
  for (int step = 0; step < 200 && !link->sent.empty(); ++step) {
    for (const vyr4csdatamsg& f : link->sent) {
      // Keeps each text up to its second ';', e.g. "cmd=user;usernr=3;".
      got[f.conid].push_back(f.data.substr(0, f.data.find(';', f.data.find(';') + 1) + 1));
      order.push_back(f.conid);
    }
    link->sent.clear();
    // Stops once the last three items have all gone to connections other than 4.
    if (order.size() > 3 && std::count(order.end() - 3, order.end(), 4) == 0) break;
    // Client 6 asks again after every answer, so it always has more waiting.
    link->DeliverFrame(6, hubmsg::kText, 20, "cmd=load;x=all;");
    SendOk();
  }
  std::vector<std::string> records;
  for (int n = 1; n <= 4; ++n) {
    records.push_back("cmd=profil;profilnr=" + std::to_string(n) + ";");
    records.push_back("cmd=user;usernr=" + std::to_string(n) + ";");
  }
  records.push_back("cmd=group;groupnr=2;");
  EXPECT_EQ(got[4], records);
  // The first eight items alternate between the two connections.
  for (std::size_t i = 1; i < 8; ++i)
    EXPECT_NE(order[i], order[i - 1]) << "the connections take turns, at " << i;
}

TEST_F(LoginsAndCards, CardReadEdgeCases) {
  struct Case {
    const char* name;
    canmsg40_stuct frame;
    std::string bytes28;  // bytes 28 onward of the answer, "" when none
  };
  // A length of 33 stops one byte short of the card. A mark of 0x61 at byte 28, or a count of 3 at
  // byte 29, also gets no answer.
  canmsg40_stuct shortFrame = CardRead(3, 1, {0, 0, 4, 0xD2});
  shortFrame.setLength(33);
  canmsg40_stuct wrongMark = CardRead(3, 1, {0, 0, 4, 0xD2});
  wrongMark.b[28] = 0x61;
  canmsg40_stuct wrongCount = CardRead(3, 1, {0, 0, 4, 0xD2});
  wrongCount.b[29] = 3;
  // Bo's card 9 is not found because Bo is active 1, and card 8 belongs to nobody; both get the
  // not-found bytes.
  const Case cases[] = {
      {"33 bytes", shortFrame, ""},
      {"byte 28", wrongMark, ""},
      {"byte 29", wrongCount, ""},
      {"active 1 is not found", CardRead(3, 1, {0, 0, 0, 9}), std::string("\xFF\xFE\xFF", 3)},
      {"unknown card", CardRead(3, 1, {0, 0, 0, 8}), std::string("\xFF\xFE\xFF", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Card(c.frame);
    const auto cans = OfType(Drain(), hubmsg::kCan);
    if (c.bytes28.empty()) {
      EXPECT_TRUE(cans.empty());
    } else {
      ASSERT_EQ(cans.size(), 1u);
      // The two bytes at the end of the answer are left out of the comparison.
      EXPECT_EQ(cans[0].data.substr(28, cans[0].data.size() - 30), c.bytes28);
    }
  }
  // A frame whose length claims the card bytes but that ends before them.
  const canmsg40_stuct cut = CardRead(3, 1, {0, 0, 4, 0xD2});
  // The length says 34, but only 32 bytes arrive, so the card bytes are missing and nothing is
  // answered.
  link->DeliverFrame(0, hubmsg::kCan, 130,
                     std::string(reinterpret_cast<const char*>(cut.b.data()), 32));
  EXPECT_TRUE(OfType(Drain(), hubmsg::kCan).empty());
  // Two reads at one station before the answer: one answer, for the second card.
  Card(CardRead(3, 1, {0, 0, 0, 8}));
  Card(CardRead(3, 1, {0, 0, 4, 0xD2}));
  const auto cans = OfType(Drain(), hubmsg::kCan);
  ASSERT_EQ(cans.size(), 1u);
  // A second read at the same station replaces the first. Byte 29 is 1 for Ann's card, rather than
  // the not-found bytes.
  EXPECT_EQ(static_cast<std::uint8_t>(cans[0].data[29]), 1);
}

}  // namespace
}  // namespace vyr4::test
