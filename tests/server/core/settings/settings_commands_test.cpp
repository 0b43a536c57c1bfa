/*
 * Drives the settings server through its text commands. A verb and an eight-character field name
 * fill the first 13 columns, and any value starts at column 13. Replies come back as "set" lines
 * through a fake sender. The fixture starts a server over a temporary data root and settings file.
 * It records pauses and what the server tells its owner, and it offers helpers that edit the live
 * record or read the temporary one. The tests cover single reads and dumps, edits and refusals,
 * customer creation and selection, "execute" writing and applying, logging, and remote update.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "server/core/settings/settings_fields.h"
#include "server/core/settings/settings_server.h"
#include "tests/fixtures/no_disk_space.h"
#include "tests/server/core/settings/settings_fixture.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;
using settings_test::FakeSender;
using settings_test::ReadBytes;
using Lines = std::vector<std::string>;

class SettingsCommandsTest : public settings_test::SettingsFixture {
 protected:
  // The settings file is written only when text is given, so a round can reuse one left on disk.
  // The pause hook records each wait instead of sleeping. ReloadSettings runs last, once the
  // sender and hook are in place.
  void Start(const std::string& ini = "") {
    if (!ini.empty()) WriteIni(ini);
    server_ = MakeServer();
    server_->SetSender(&sender_);
    server_->SetPause([this](std::chrono::milliseconds ms) { pauses_.push_back(ms.count()); });
    server_->ReloadSettings();
  }
  Lines Run(const std::string& text, int connection = 0) {
    // Replies are cleared first, so the result holds only what this command sent.
    sender_.sent.clear();
    server_->HandleSettingsCommand(text, connection);
    return sender_.sent;
  }
  void Live(const std::function<void(OvanoProperties&)>& change) {
    // The edit goes through a copy handed back with SetProperties, so the server receives a whole
    // new live record.
    OvanoProperties p = server_->Properties();
    change(p);
    server_->SetProperties(p);
  }
  const OvanoProperties& live() { return server_->Properties(); }
  const OvanoProperties& temp() { return server_->TempProperties(); }
  std::string CustomerFile(const std::string& name) {
    return ReadBytes(Root() / name / "Vyr4xCustomer.ini");
  }
  // Every entry of the data folder with the bytes of each file, the logs left out.
  Lines DataFiles() {
    Lines all;
    for (const auto& entry : fs::recursive_directory_iterator(DataDir())) {
      const fs::path name = fs::relative(entry.path(), DataDir());
      // Only the first path component is checked, so everything under the log folder is skipped
      // too.
      if (name.begin()->string() == "Kelvo-Logfiles") continue;
      all.push_back(name.string() +
                    (entry.is_regular_file() ? "=" + ReadBytes(entry.path()) : "/"));
    }
    // Sorted so that two snapshots compare equal whatever order the directory is iterated in.
    std::sort(all.begin(), all.end());
    return all;
  }

  std::unique_ptr<TSettingsServer> server_;
  FakeSender sender_;
  std::vector<long long> pauses_;
};

TEST_F(SettingsCommandsTest, GetAnswersOneValueOfTheLiveRecord) {
  Start();
  Live([](OvanoProperties& p) {
    p.udpmask0 = 0xC0A80000;
    p.Password = u"päss";
    p.smtpserver = u"mäil";
    p.CCwlist[12] = 2;
    p.Vyrnr = 7;
  });
  // A value is read only from column 13, so the 12-character command gets nothing and text after
  // the field is ignored. Names are case-sensitive, and CCwl takes four digits from 0001 to 0254.
  // An unknown name or verb gets no reply. udpmask0 is sent as a signed 32-bit number: 3232235520
  // - 4294967296 = -1062731776.
  const struct {
    std::string command;
    Lines reply;
  } cases[] = {
      {"get canport ", {}},  // 12 characters
      {"get canport  ", {"set canport  6161"}},
      {"get canport  ignored", {"set canport  6161"}},
      {"get vyr4port ", {"set vyr4port 6162"}},
      {"get udpport  ", {"set udpport  6160"}},
      {"get udpmask0 ", {"set udpmask0 -1062731776"}},
      {"get technic  ", {"set technic  0"}},
      {"get autoconn ", {"set autoconn 1"}},
      {"get Vyrnr    ", {"set Vyrnr    7"}},
      {"get password ", {"set password p\xE4ss"}},      // system 8-bit code page
      {"get smtpserv ", {"set smtpserv m\xC3\xA4il"}},  // UTF-8
      {"get smtpport ", {"set smtpport 25"}},
      {"get CCwl0012 ", {"set CCwl0012 2"}},
      {"get CCwl0001 ", {"set CCwl0001 0"}},
      {"get CCwl0254 ", {"set CCwl0254 0"}},
      {"get CCwl0000 ", {}},
      {"get CCwl0255 ", {}},
      {"get CCwl12   ", {}},
      {"get Canport  ", {}},
      {"get newcustr ", {}},
      {"got canport  ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.command), c.reply) << c.command;
  sender_.state = 2;
  EXPECT_EQ(Run("get canport  "), Lines{});  // a single reply needs an identified link
}

TEST_F(SettingsCommandsTest, SetEditsOnlyTheTemporaryRecord) {
  Start();
  // A value must be a whole decimal int. A trailing letter or space, hex, or a number too large
  // for an int leaves 0, while extra spaces before a sign are accepted. Flags become 1 for any
  // nonzero value. Vyrnr and CCwl entries keep the low byte: 258 = 256 + 2 gives 2. udpmask1 takes
  // a signed number: -256 is 0xFFFFFF00. A text value keeps its trailing space and may be empty.
  const struct {
    std::string command;
    std::function<void(const OvanoProperties&)> check;
  } cases[] = {
      {"set canport  7000", [](auto& t) { EXPECT_EQ(t.canport, 7000); }},
      {"set canport  61x", [](auto& t) { EXPECT_EQ(t.canport, 0); }},
      {"set canport  12 ", [](auto& t) { EXPECT_EQ(t.canport, 0); }},
      {"set canport    -12", [](auto& t) { EXPECT_EQ(t.canport, -12); }},
      {"set canport  0x10", [](auto& t) { EXPECT_EQ(t.canport, 0); }},
      {"set canport  99999999999", [](auto& t) { EXPECT_EQ(t.canport, 0); }},
      {"set technic  7", [](auto& t) { EXPECT_EQ(t.technician, 1); }},
      {"set setTAN   0", [](auto& t) { EXPECT_EQ(t.setTAN, 0); }},
      {"set smtptls  -1", [](auto& t) { EXPECT_EQ(t.smtptls, 1); }},
      {"set Vyrnr    258", [](auto& t) { EXPECT_EQ(t.Vyrnr, 2); }},
      {"set udpmask1 -256", [](auto& t) { EXPECT_EQ(t.udpmask1, 0xFFFFFF00u); }},
      {"set CCwl0012 2", [](auto& t) { EXPECT_EQ(t.CCwlist[12], 2); }},
      {"set CCwl0013 258", [](auto& t) { EXPECT_EQ(t.CCwlist[13], 2); }},
      {"set password p\xE4ss", [](auto& t) { EXPECT_EQ(t.Password, u"päss"); }},
      {"set smtppwd  gehe\xC3\xAFm ", [](auto& t) { EXPECT_EQ(t.smtppwd, u"geheïm "); }},
      {"set smtpserv ", [](auto& t) { EXPECT_EQ(t.smtpserver, u""); }},
      {"set DBDir    /srv/data/", [](auto& t) { EXPECT_EQ(t.DBDir, u"/srv/data/"); }},
  };
  const OvanoProperties before = live();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(Run(c.command), Lines{});
    c.check(temp());
  }
  // None of these edits may reach the live record.
  EXPECT_EQ(live(), before);
  for (const char* ignored :
       {"set CCwl0000 1", "set CCwl0255 1", "set CCwl12   1", "set cCwl0001 1"}) {
    const OvanoProperties t = temp();
    Run(ignored);
    EXPECT_EQ(temp(), t) << ignored;
  }
}

TEST_F(SettingsCommandsTest, LiveDumpOrderAndCount) {
  fs::create_directories(Root() / "north");
  Start();
  Live([](OvanoProperties& p) { p.CCwlist[254] = 1; });
  const Lines lines = Run("get all      ");
  // The dump holds 12 head lines, one Customer line per folder, a 9999 line for the current
  // customer, the 254 CCwl entries, technic and 7 mail lines: 277 in all. The CCwl entries
  // therefore run from index 15 to 268.
  ASSERT_EQ(lines.size(), 12u + 2 + 1 + 254 + 1 + 7);  // two customer folders
  const Lines head(lines.begin(), lines.begin() + 15);
  const std::string root = uni2utf(Text(Root()));
  EXPECT_EQ(head, (Lines{"set DBDir    " + root, "set canport  6161", "set vyr4port 6162",
                         "set udpport  6160", "set udpmask0 0", "set udpmask1 0", "set autoconn 1",
                         "set setclock 1", "set setTAN   1", "set Vyrnr    0", "set selcust  1",
                         "set password 1234509876", "set Customer 0000default",
                         "set Customer 0001north", "set Customer 9999default"}));
  EXPECT_EQ(lines[15], "set CCwl0001 0");
  EXPECT_EQ(lines[268], "set CCwl0254 1");
  const Lines tail(lines.begin() + 269, lines.end());
  EXPECT_EQ(tail, (Lines{"set technic  0", "set smtpserv none", "set smtpport 25",
                         "set smtpuser none", "set smtppwd  none", "set smtpname none",
                         "set smtpmail none", "set smtptls  0"}));
  // The dump is still sent in sender state 1, but not in state 0.
  sender_.state = 1;
  EXPECT_EQ(Run("get all      ").size(), lines.size());
  sender_.state = 0;
  EXPECT_EQ(Run("get all      "), Lines{});
}

TEST_F(SettingsCommandsTest, TemporaryDumpOrderAndCount) {
  Start();
  Run("set begin    ");
  Run("set canport  7000");
  const Lines lines = Run("get temp     ");
  // The temporary dump has 11 head lines, the 254 CCwl entries, password, technic and 7 mail
  // lines: 274. It has no customer lines, and technic appears twice, at index 6 and index 266.
  ASSERT_EQ(lines.size(), 11u + 254 + 2 + 7);
  EXPECT_EQ(lines[1], "set canport  7000");
  const Lines head(lines.begin() + 6, lines.begin() + 12);
  EXPECT_EQ(head, (Lines{"set technic  0", "set autoconn 1", "set setclock 1", "set setTAN   1",
                         "set Vyrnr    0", "set CCwl0001 0"}));
  EXPECT_EQ(lines[264], "set CCwl0254 0");
  EXPECT_EQ(lines[265], "set password 1234509876");
  EXPECT_EQ(lines[266], "set technic  0");
  EXPECT_EQ(lines[267], "set smtpserv none");
  EXPECT_EQ(lines.back(), "set smtptls  0");
}

TEST_F(SettingsCommandsTest, CustomerListLines) {
  for (const char* name : {"a", "b", "c", ".old"}) fs::create_directories(Root() / name);
  Start();
  // The hidden ".old" folder is not listed, "default" is sorted in among the others, and no 9999
  // line follows.
  EXPECT_EQ(Run("get Customer "), (Lines{"set Customer 0000a", "set Customer 0001b",
                                         "set Customer 0002c", "set Customer 0003default"}));
}

// Every listing of the customers shows them on the operator lines; a settings client that
// lists in a loop does so only within its connection's budget, the rest counted once a second,
// while its replies stay whole and another client's listing still shows.
TEST_F(SettingsCommandsTest, ListingsInALoopStayWithinTheOperatorLineBudget) {
  for (const char* name : {"a", "b", "c"}) fs::create_directories(Root() / name);
  Start();
  owner_.lines.clear();
  // Each of the three commands writes the four customer folders to the operator lines: 50 x 3 x 4
  // = 600 lines asked for. The replies themselves keep their full length every time.
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(Run("get all      ", 7).size(), 279u);
    EXPECT_EQ(Run("get temp     ", 7).size(), 274u);
    EXPECT_EQ(Run("get Customer ", 7).size(), 4u);
  }
  EXPECT_EQ(owner_.lines.size(), 20u) << "of 600";
  // Connection 8 has a budget of its own, so its four lines show.
  Run("get Customer ", 8);
  EXPECT_EQ(owner_.lines.size(), 24u);
  clock_.advanceMs(1000);
  // 600 - 20 = 580 lines were left out, reported in one line once a second has passed.
  server_->WriteLeftOutLines();
  EXPECT_EQ(owner_.lines.back(), u"Repeated lines left out: 580 x \"customer folder\" from con=7");
  clock_.advanceMs(1000);
  // No count remains, so this report writes nothing: 24 + 1 = 25 lines.
  server_->WriteLeftOutLines();
  EXPECT_EQ(owner_.lines.size(), 25u) << "nothing more to count";
}

TEST_F(SettingsCommandsTest, ConnectionDisplayDump) {
  Start();
  owner_.display = {u"3", u"12", 2, 4, {u"Nr", u"Typ", u"Host", u"Port", u"1", u"Kü", u"h", u""}};
  // With 4 columns, the first four cells form a header row that is not sent. The rest are named by
  // a two-digit column and a four-digit row, and "ü" goes out in the 8-bit code page as 0xFC.
  EXPECT_EQ(Run("get OvanData "),
            Lines{"set OvanData edit1=3;edit2=12;row1=2;col1=4;data000001=1;data010001=K\xFC;"
                  "data020001=h;data030001=;"});
  sender_.state = 2;
  EXPECT_EQ(Run("get OvanData "), Lines{});
}

TEST_F(SettingsCommandsTest, ConnectionDisplayDumpStopsNearItsLimit) {
  Start();
  // The first 13 characters are the "set OvanData " prefix.
  const auto body_of = [](const std::string& line) { return line.substr(13); };
  // 1001 rows of 2 cells of 60 characters each go far past the soft limit, so the dump stops soon
  // after crossing it.
  ConnectionDisplay big{u"1", u"1000", 1001, 2, {}};
  big.cells.assign(1001 * 2, std::u16string(60, u'x'));
  owner_.display = big;
  Lines lines = Run("get OvanData ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_GT(body_of(lines[0]).size(), kOvanDataSoftLimit);
  EXPECT_LE(body_of(lines[0]).size(), kOvanDataSoftLimit + 71);  // one cell more at most
  // A cell that would not fit a hub frame is left out.
  owner_.display = {u"1", u"2", 3, 2, std::vector<std::u16string>(6, std::u16string(40000, u'y'))};
  lines = Run("get OvanData ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LE(lines[0].size(), kHubMaxPayload);
  // The first data cell is sent; the second would take the line past kHubMaxPayload and is
  // dropped.
  EXPECT_NE(lines[0].find("data000001="), std::string::npos);
  EXPECT_EQ(lines[0].find("data010001="), std::string::npos);
}

TEST_F(SettingsCommandsTest, NewCustomerIsCreatedAndShown) {
  Start();
  // The name arrives as UTF-8. The answer is the whole temporary dump, and only the temporary
  // record switches customer.
  const Lines lines =
      Run("set newcustr Klinik S\xC3\xBC"
          "d");
  EXPECT_EQ(lines.size(), 274u);  // the temporary dump
  EXPECT_TRUE(fs::is_directory(Root() / "Klinik Süd"));
  EXPECT_EQ(temp().Customer, u"Klinik Süd");
  EXPECT_EQ(temp().CustomerDir, Text(Root() / "Klinik Süd"));
  EXPECT_EQ(live().Customer, u"default");
}

TEST_F(SettingsCommandsTest, CustomerNamesThatLeaveTheDataRootAreRefused) {
  Start();
  const OvanoProperties before = temp();
  for (const char* name : {"../escape", "a/b", "a\\b", ".hidden", "..", "a\"b", "a\tb", ""}) {
    EXPECT_EQ(Run(std::string("set newcustr ") + name), Lines{}) << name;
    EXPECT_EQ(temp(), before) << name;
  }
  EXPECT_FALSE(fs::exists(DataDir() / "escape"));
  EXPECT_FALSE(fs::exists(Root() / "a"));
  EXPECT_FALSE(fs::exists(Root() / ".hidden"));
  // Only the entry that was in the root at start remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(Root()), fs::directory_iterator()), 1);
}

// A customer whose folder cannot be made (a name longer than a folder name may be, a file of
// that name in the data root) is refused at "newcustr": no folder, no dump, nothing chosen.
TEST_F(SettingsCommandsTest, ACustomerWhoseFolderCannotBeMadeIsRefusedAtNewcustr) {
  Start("[Ovano]\r\ntechnician=1\r\n");
  settings_test::WriteBytes(Root() / "taken", "a file, not a folder");
  const OvanoProperties before = temp();
  for (const std::string& name : {std::string(300, 'n'), std::string("taken")}) {
    EXPECT_EQ(Run("set newcustr " + name, 4), Lines{}) << name.size();
    EXPECT_EQ(temp(), before);
  }
  // A refused newcustr does not count as filling the temporary record.
  EXPECT_FALSE(server_->TempPropertiesFilled());
  EXPECT_TRUE(fs::is_regular_file(Root() / "taken"));
  EXPECT_EQ(std::distance(fs::directory_iterator(Root()), fs::directory_iterator()), 2);
  // The refusal is logged with the connection it came from.
  EXPECT_NE(LogText().find("newcustr refused for con=4"), std::string::npos);
  EXPECT_EQ(Run("set newcustr " + std::string(255, 'n')).size(), 274u) << "the longest name";
}

TEST_F(SettingsCommandsTest, CustomerSelectionInTechnicianMode) {
  for (const char* name : {"a", "b"}) fs::create_directories(Root() / name);
  settings_test::WriteBytes(Root() / "b" / "Vyr4xCustomer.ini", "[Customer]\r\ncanport=7100\r\n");
  Start("[Ovano]\r\ntechnician=1\r\nCustomer=a\r\n");
  ASSERT_EQ(server_->CustomerList(), (CustomerNames{u"a", u"b"}));
  // Index 1 of the sorted list is b. Its customer file is loaded into the temporary record, which
  // gives canport 7100, and the answer is the temporary dump.
  EXPECT_EQ(Run("set Customer 1").size(), 274u);
  EXPECT_EQ(temp().Customer, u"b");
  EXPECT_EQ(temp().CustomerDir, Text(Root() / "b"));
  EXPECT_EQ(temp().canport, 7100);
  EXPECT_EQ(live().Customer, u"a");
  // 2 is one past the end of a two-entry list; an out-of-range index changes nothing and gets no
  // reply.
  for (const char* out_of_list : {"set Customer 99", "set Customer -1", "set Customer 2"}) {
    EXPECT_EQ(Run(out_of_list), Lines{}) << out_of_list;
    EXPECT_EQ(temp().Customer, u"b");
  }
}

TEST_F(SettingsCommandsTest, CustomerSelectionWithoutTechnicianMakesTheLiveCustomerDefault) {
  Start();
  Live([](OvanoProperties& p) {
    p.Customer = u"north";
    p.CustomerDir = u"/elsewhere/";
  });
  // Without technician mode, the live record is reset at once to the default customer and its
  // folder. There is no reply and no customer routine.
  EXPECT_EQ(Run("set Customer 1"), Lines{});
  EXPECT_EQ(live().Customer, u"default");
  EXPECT_EQ(live().CustomerDir, Text(Root() / "default"));
  EXPECT_TRUE(owner_.selected.empty());
}

TEST_F(SettingsCommandsTest, BeginStartsFromTheLiveRecordUnlessAnotherCustomerIsChosen) {
  Start();
  // An edit made before "begin" is lost, because "begin" copies the live record.
  Run("set canport  7000");
  Run("set begin    ");
  EXPECT_EQ(temp(), live());
  Run("set newcustr west");
  Run("set canport  7000");
  // After newcustr chose another customer, "begin" keeps that record and its edits.
  Run("set begin    ");
  EXPECT_EQ(temp().Customer, u"west");
  EXPECT_EQ(temp().canport, 7000);
}

TEST_F(SettingsCommandsTest, ExecuteAppliesWritesReadsBackAndRestarts) {
  Start();
  Run("set begin    ");
  Run("set canport  7000");
  Run("set CCwl0005 2");
  Run("set password s3cret");
  // "exe settings " means applied. Execute writes canport to the customer file and the password to
  // the main settings file, and leaves the password out of the log.
  EXPECT_EQ(Run("set execute  "), Lines{"exe settings "});
  EXPECT_EQ(live().canport, 7000);
  EXPECT_EQ(live().CCwlist[5], 2);
  EXPECT_EQ(live().Password, u"s3cret");
  EXPECT_EQ(live().CustomerSel, 1);
  EXPECT_EQ(owner_.selected, (std::vector<int>{1}));
  EXPECT_EQ(owner_.shown, (std::vector<std::u16string>{u"default"}));
  EXPECT_NE(CustomerFile("default").find("\r\ncanport=7000\r\n"), std::string::npos);
  EXPECT_NE(ReadBytes(IniFile()).find("\r\nPassword=s3cret\r\n"), std::string::npos);
  EXPECT_EQ(LogText().find("s3cret"), std::string::npos);
  EXPECT_EQ(Run("get canport  "), Lines{"set canport  7000"});
}

TEST_F(SettingsCommandsTest, ExecuteClosesTheServerOnlyForAHubPortThatTakesEffect) {
  const struct {
    const char* port;
    int flag;
    int live_port;
  } cases[] = {{"7000", 0, 7000}, {"80", 1, 6162}, {"6162", 1, 6162}, {"70000", 1, 6162}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    // Each round starts without a settings file, so an earlier round's port does not carry over.
    fs::remove(IniFile());
    owner_.selected.clear();
    Start();
    Run("set begin    ");
    Run(std::string("set vyr4port ") + c.port);
    EXPECT_EQ(Run("set execute  "), Lines{"exe settings "});
    EXPECT_EQ(owner_.selected, (std::vector<int>{c.flag}));
    EXPECT_EQ(live().vyr4port, c.live_port);
  }
}

TEST_F(SettingsCommandsTest, ExecuteOfANewCustomerInTechnicianMode) {
  Start("[Ovano]\r\ntechnician=1\r\n");
  // Technician mode starts with CustomerSel 0. Executing a new customer sets it to 1 and writes
  // the customer name into the main settings file.
  EXPECT_EQ(live().CustomerSel, 0);
  Run("set newcustr north");
  Run("set canport  7100");
  sender_.state = 1;
  EXPECT_EQ(Run("set execute  "), Lines{});  // the reply needs an identified link
  EXPECT_EQ(live().Customer, u"north");
  EXPECT_EQ(live().CustomerDir, Text(Root() / "north"));
  EXPECT_EQ(live().CustomerSel, 1);
  EXPECT_EQ(live().canport, 7100);
  EXPECT_NE(ReadBytes(IniFile()).find("\r\nCustomer=north\r\n"), std::string::npos);
  EXPECT_NE(CustomerFile("north").find("\r\ncanport=7100\r\n"), std::string::npos);
  EXPECT_EQ(owner_.selected, (std::vector<int>{1}));
}

// The temporary record is empty after start until "begin", "newcustr" or "Customer" fills it;
// "execute" of a record never filled writes nothing and starts no customer routine.
TEST_F(SettingsCommandsTest, TheTemporaryRecordIsEmptyUntilACommandFillsIt) {
  const struct {
    const char* fill;  // nothing: never filled
    const char* dbdir;
    const char* canport;
    const char* customer;
  } cases[] = {
      {nullptr, "set DBDir    ", "set canport  0", ""},
      {"set begin    ", "root", "set canport  6161", "a"},
      {"set newcustr north", "root", "set canport  6161", "north"},
      {"set Customer 1", "root", "set canport  7100", "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fill ? c.fill : "never filled");
    for (const char* name : {"a", "b"}) fs::create_directories(Root() / name);
    settings_test::WriteBytes(Root() / "b" / "Vyr4xCustomer.ini", "[Customer]\r\ncanport=7100\r\n");
    const std::string ini = "[Ovano]\r\ntechnician=1\r\nCustomer=a\r\nvyr4port=6200\r\n";
    owner_.selected.clear();
    Start(ini);
    Run("set udpport  7777");  // edits whatever the record holds
    if (c.fill != nullptr) Run(c.fill);
    const Lines dump = Run("get temp     ");
    ASSERT_EQ(dump.size(), 274u);
    EXPECT_EQ(dump[0],
              std::string(c.dbdir) == "root" ? "set DBDir    " + uni2utf(Text(Root())) : c.dbdir);
    EXPECT_EQ(dump[1], c.canport);
    EXPECT_EQ(temp().Customer, utf2uni(c.customer));
    EXPECT_EQ(server_->TempPropertiesFilled(), c.fill != nullptr);

    // Only an applied execute is answered: "exe settings " means applied.
    EXPECT_EQ(Run("set execute  "), c.fill == nullptr ? Lines{} : Lines{"exe settings "});
    if (c.fill == nullptr) {
      // The settings file stays byte for byte as Start wrote it.
      EXPECT_EQ(ReadBytes(IniFile()), ini);
      EXPECT_TRUE(owner_.selected.empty());
      EXPECT_EQ(live().Customer, u"a");
      EXPECT_NE(LogText().find("execute refused"), std::string::npos);
    } else {
      EXPECT_EQ(owner_.selected, std::vector<int>{1});
      EXPECT_EQ(live().Customer, utf2uni(c.customer));
    }
  }
}

// The settings files are line based: a value with a line break is refused at its "set", so
// "execute" saves everything it applies.
TEST_F(SettingsCommandsTest, AValueWithALineBreakIsRefusedAtItsSet) {
  Start();
  Run("set begin    ");
  const OvanoProperties before = temp();
  // CR, LF, or both, anywhere in the value, including at the end of a CCwl number, are refused.
  for (const char* command : {"set smtpserv mail\r\n[Ovano]", "set password a\nb",
                              "set smtpuser x\r", "set CCwl0005 2\n"}) {
    EXPECT_EQ(Run(command), Lines{});
    EXPECT_EQ(temp(), before) << command;
  }
  EXPECT_NE(LogText().find("set smtpserv refused: the value holds a line break"),
            std::string::npos);
  EXPECT_NE(LogText().find("set CCwl0005 refused"), std::string::npos);
  // The refused value itself is not logged.
  EXPECT_EQ(LogText().find("a\nb"), std::string::npos);
  EXPECT_EQ(Run("set execute  "), Lines{"exe settings "});
  EXPECT_EQ(LogText().find("cannot write"), std::string::npos);
  // The injected section header never reaches the file.
  EXPECT_EQ(ReadBytes(IniFile()).find("[Ovano]\r\n[Ovano]"), std::string::npos);
}

// Every change names the connection and the address it came from, never a value; reading the
// settings password is logged with its reader too.
TEST_F(SettingsCommandsTest, ChangesAndPasswordReadsAreLoggedWithTheClient) {
  Start("[Ovano]\r\ntechnician=1\r\n");
  owner_.addresses[7] = "192.168.40.7";
  Run("set newcustr north", 7);
  Run("set canport  7100", 7);
  Run("set password s3cret", 7);
  Run("set CCwl0005 2", 7);
  Run("set execute  ", 7);
  Run("set Customer 0", 7);
  Run("get password ", 7);
  Run("get all      ", 7);
  Run("set Update  x", 7);
  const std::string log = LogText();
  const std::string from = "Change;Settings;con=7;addr=192.168.40.7;";
  // Each change is logged as the prefix above plus what changed. Values are left out, except
  // newcustr's name and the chosen index.
  for (const std::string change :
       {"newcustr=north;", "set=canport;", "set=password;", "set=CCwl0005;",
        "execute;customer=north;", "Customer=0;", "Update;"}) {
    EXPECT_NE(log.find(from + change + "\r\n"), std::string::npos) << change;
  }
  // The password is part of the temp and all dumps, so those reads are logged as password reads
  // too. A plain read of canport is not logged.
  for (const char* get : {"get=password;", "get=temp;", "get=all;"}) {
    EXPECT_NE(log.find("settings password read by con=7;addr=192.168.40.7;" + std::string(get)),
              std::string::npos)
        << get;
  }
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  EXPECT_EQ(log.find("get=canport"), std::string::npos);
}

// A full disk: no "exe settings " (that reply says the change is applied), the live record stays
// as the files hold it, the operator is told once, and the change waits in the temporary record
// for the next "execute", which is answered once the files are written.
TEST_F(SettingsCommandsTest, ExecuteOnAFullDiskIsNotAnsweredAndKeepsTheChange) {
  Start();
  const int port = live().canport;
  Run("set begin    ");
  Run("set canport  7000");
  {
    // Both executes fail while the disk is full, and the second does not repeat the operator
    // message.
    test::NoDiskSpace full;
    EXPECT_EQ(Run("set execute  "), Lines{});
    EXPECT_EQ(Run("set execute  "), Lines{});
    EXPECT_EQ(live().canport, port);
    EXPECT_EQ(temp().canport, 7000);
    EXPECT_EQ(owner_.selected, std::vector<int>{}) << "no customer routine for nothing";
  }
  std::size_t told = 0;
  for (const std::u16string& line : owner_.lines)
    told += line.find(u"settings could not be saved") != std::u16string::npos;
  EXPECT_EQ(told, 1u);
  // Once space is back, the kept temporary record is written and applied, and the owner is told.
  EXPECT_EQ(Run("set execute  "), Lines{"exe settings "});
  EXPECT_EQ(live().canport, 7000);
  EXPECT_NE(CustomerFile("default").find("\r\ncanport=7000\r\n"), std::string::npos);
  EXPECT_EQ(owner_.lines.back(), u"Ovano_Settings_Server settings saved again");
}

// A refused "execute" changes nothing on disk: both settings files stay as they were, byte for
// byte, whichever of them could not be written; the client gets no "exe settings " (it would
// say applied), the live record and the services stay as they were, and the operator is told
// once.
TEST_F(SettingsCommandsTest, ARefusedExecuteLeavesBothSettingsFilesByteIdentical) {
  struct Case {
    const char* name;
    const char* customer;  // the customer "execute" writes
    std::function<void(const fs::path& root)> block;
  };
  const Case cases[] = {
      {"the new customer's folder became a file", "north",
       [](const fs::path& root) {
         fs::remove_all(root / "north");
         settings_test::WriteBytes(root / "north", "a file, not a folder");
       }},
      {"the customer file is a folder", "north",
       [](const fs::path& root) { fs::create_directories(root / "north" / "Vyr4xCustomer.ini"); }},
      {"the live customer's file is a folder", "default",
       [](const fs::path& root) {
         fs::remove(root / "default" / "Vyr4xCustomer.ini");
         fs::create_directories(root / "default" / "Vyr4xCustomer.ini");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty root, so an earlier case leaves nothing behind.
    fs::remove_all(Root());
    owner_.selected.clear();
    owner_.lines.clear();
    Start("[Ovano]\r\ntechnician=1\r\nCustomer=default\r\nPassword=old\r\n");
    Run("set Customer 0");
    ASSERT_EQ(live().Customer, u"default");
    settings_test::WriteBytes(Root() / "default" / "Vyr4xCustomer.ini",
                              "[Customer]\r\ncanport=7000\r\n");
    if (std::string(c.customer) == "north") {
      Run("set newcustr north");
    } else {
      Run("set begin    ");
    }
    Run("set password new");
    Run("set canport  7100");
    const OvanoProperties before = live();
    // The block is set up after every edit, so only execute meets it.
    c.block(Root());
    const Lines files = DataFiles();
    // The main settings file must exist before execute, or the byte comparison would prove nothing
    // for it.
    ASSERT_EQ(std::count_if(files.begin(), files.end(),
                            [](const std::string& f) { return f.rfind("Vyr4x.ini=", 0) == 0; }),
              1);

    EXPECT_EQ(Run("set execute  "), Lines{});
    EXPECT_EQ(Run("set execute  "), Lines{});
    // Whole snapshots are compared, so a half-written file in either place would fail.
    EXPECT_EQ(DataFiles(), files);
    EXPECT_EQ(live(), before);
    EXPECT_EQ(temp().canport, 7100) << "kept until the next begin";
    EXPECT_EQ(owner_.selected, std::vector<int>{});
    std::size_t told = 0;
    for (const std::u16string& line : owner_.lines) {
      if (line.find(u"settings could not be saved") == std::u16string::npos) continue;
      ++told;
      // The next round's "begin" takes the live record again: the line promises no more.
      EXPECT_NE(line.find(u"a begin discards it"), std::u16string::npos);
    }
    EXPECT_EQ(told, 1u);
  }
}

TEST_F(SettingsCommandsTest, RemoteUpdateEndsTheHostServiceAndTheServer) {
  Start();
  EXPECT_EQ(Run("set Update  x"), Lines{});
  // The host service is stopped, uninstalled and stopped again, then the server closes. The two
  // 250 ms waits go through the pause hook, so the test does not sleep.
  EXPECT_EQ(owner_.programs, (Lines{"stop Vyr4HostSrv.exe", "start Vyr4HostSrv.exe /uninstall",
                                    "stop Vyr4HostSrv.exe", "close"}));
  EXPECT_EQ(pauses_, (std::vector<long long>{250, 250}));
  EXPECT_NE(LogText().find("Ovano - Shutdown for Update"), std::string::npos);
}

}  // namespace
}  // namespace vyr4
