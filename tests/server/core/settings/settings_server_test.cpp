/*
 * Tests the settings service in the fixture's private PUBLIC folder: each test prepares Vyr4x.ini,
 * customer folders and files, builds a server with MakeServer and drives it. ReloadSettings reads
 * the files into the live record, which GetProperties copies and SetProperties replaces.
 * WriteProperties and WriteCustomerIni save it back, and ReadTempCustomer fills a separate
 * temporary record. The tests cover defaults and fallbacks, cleanup and permissions at start,
 * names that would leave the data root, the change mask and service restarts, and copies taken on
 * another thread. Results are read from the record, the files on disk, the log text and the calls
 * FakeOwner recorded.
 */
#include "server/core/settings/settings_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "server/core/settings/change_mask.h"
#include "tests/server/core/settings/settings_fixture.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;
using settings_test::FakeOwner;
using settings_test::ReadBytes;
using settings_test::WriteBytes;

using SettingsServerTest = settings_test::SettingsFixture;

// Before ReloadSettings the record holds placeholders (DBDir none, ports 0) rather than the file
// defaults, and the temporary record is empty.
TEST_F(SettingsServerTest, CopyBeforeTheFirstReadHoldsTheInitialValues) {
  auto server = MakeServer();
  const OvanoProperties p = server->GetProperties();
  EXPECT_EQ(p.DBDir, u"none");
  EXPECT_EQ(p.Customer, u"default");
  EXPECT_EQ(p.vyr4port, 0);
  EXPECT_EQ(p.canport, 0);
  EXPECT_EQ(p.CustomerSel, 0);
  EXPECT_EQ(server->TempProperties(), OvanoProperties{});
}

// The data root is made under the data directory, together with a default customer folder. The
// password comes from the file the fixture placed in the program folder, and no selection is
// reported to the owner yet.
TEST_F(SettingsServerTest, NoSettingsFileGivesTheDefaults) {
  auto server = MakeServer();
  server->ReloadSettings();
  const OvanoProperties p = server->GetProperties();
  EXPECT_EQ(p.DBDir, Text(Root()));
  EXPECT_EQ(p.Customer, u"default");
  EXPECT_EQ(p.CustomerDir, Text(Root() / "default"));
  EXPECT_TRUE(fs::is_directory(Root() / "default"));
  EXPECT_EQ(p.vyr4port, 6162);
  EXPECT_EQ(p.canport, 6161);
  EXPECT_EQ(p.udpport, 6160);
  EXPECT_EQ(p.autoconnect, 1);
  EXPECT_EQ(p.CustomerSel, 1);
  EXPECT_EQ(p.Password, u"1234509876");
  EXPECT_EQ(p.smtpserver, u"none");
  EXPECT_EQ(p.smtpusername, u"none");
  EXPECT_EQ(p.smtppwd, u"none");
  EXPECT_EQ(p.smtpsendname, u"none");
  EXPECT_EQ(p.smtpsendadr, u"none");
  EXPECT_EQ(p.smtpport, 25);
  EXPECT_EQ(p.CCwlist, (std::array<std::uint8_t, 256>{}));
  EXPECT_TRUE(owner_.selected.empty());
  EXPECT_FALSE(server->TempPropertiesFilled());  // until a settings client fills it
  EXPECT_EQ(server->TempProperties(), OvanoProperties{});
}

// What saves killed in the middle left behind, for every file the server rewrites whole, is
// gone after the start; anything else stays.
TEST_F(SettingsServerTest, TemporariesOfKilledSavesAreRemovedAtStart) {
  // Leftovers are named after a rewritten file followed by .~, eight hex digits and .tmp.
  const fs::path left[] = {DataDir() / "Vyr4x.ini.~0123abcd.tmp",
                           Root() / "default" / "Vyr4xCustomer.ini.~89abcdef.tmp",
                           Root() / "west" / "Vyr4xCustomer.ini.~00ff00ff.tmp",
                           Root() / "west" / "Vyr4xMaxTAN.kvd.~00000001.tmp",
                           Root() / "west" / "Vyr4ClientList.kvd.~00000002.tmp",
                           Root() / "west" / "Vyr4ShiftLeadApp_config.ini.~00000003.tmp",
                           Root() / "west" / "Vyr4ShiftLeadApp_config.ini.bak.~00000004.tmp",
                           Root() / "west" / "vyr4xalarmdat.kvd.~00000005.tmp",
                           Root() / "west" / "vyr4xuserdat.kvd.~00000006.tmp",
                           Root() / "west" / "FCCScreen_A_CC005-1.kvd.~00000007.tmp"};
  // Kept: a plain .tmp name, a suffix with seven digits instead of eight, and a match one folder
  // too deep.
  const fs::path kept[] = {Root() / "west" / "notes.tmp", Root() / "west" / "x.~0000000.tmp",
                           Root() / "west" / "CAN-Data" / "y.~00000008.tmp"};
  for (const fs::path& file : left) {
    fs::create_directories(file.parent_path());
    WriteBytes(file, "[Ovano]\r\nvyr4");
  }
  for (const fs::path& file : kept) {
    fs::create_directories(file.parent_path());
    WriteBytes(file, "x");
  }
  auto server = MakeServer();
  server->ReloadSettings();
  for (const fs::path& file : left) EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
  // The count covers exactly the ten entries of left.
  EXPECT_NE(LogText().find("removed 10 unfinished file(s) of interrupted saves"), std::string::npos)
      << LogText();
}

// The settings files hold passwords: found readable by others at the start, they are
// narrowed to their owner, and the log says so.
TEST_F(SettingsServerTest, SettingsFilesFoundWiderAreNarrowedAtStart) {
  WriteIni("[Ovano]\r\ntechnician=1\r\n");
  const fs::path customer = Root() / "west" / "Vyr4xCustomer.ini";
  fs::create_directories(customer.parent_path());
  WriteBytes(customer, "[Customer]\r\n");
  // 0644 and 0640 must both end as 0600.
  fs::permissions(IniFile(), fs::perms(0644));
  fs::permissions(customer, fs::perms(0640));
  auto server = MakeServer();
  server->ReloadSettings();
  EXPECT_EQ(Mode(IniFile()), 0600u);
  EXPECT_EQ(Mode(customer), 0600u);
  const std::string log = LogText();
  EXPECT_NE(log.find("Vyr4x.ini was readable by others: now by its owner only"), std::string::npos);
  EXPECT_NE(log.find("Vyr4xCustomer.ini was readable by others"), std::string::npos);
}

// Default folders are searched in the given order. The delivered data supplies the password while
// the data directory has no copy; once a copy is written there, listed first, it wins.
TEST_F(SettingsServerTest, DefaultPasswordComesFromTheInstallationsDefaultData) {
  // The delivered default data of the repository, and a copy in the data directory that wins.
  const fs::path delivered = fs::path(VYR4_SOURCE_DIR) / "data" / "default";
  ASSERT_TRUE(fs::exists(delivered / "Vyr4xOvano_dflt.ini"));
  FakeOwner owner;
  {
    TSettingsServer server(owner, {nullptr, {Text(DataDir()), Text(delivered)}});
    server.ReloadSettings();
    EXPECT_EQ(server.GetProperties().Password, u"4736150374");
  }
  WriteBytes(DataDir() / "Vyr4xOvano_dflt.ini", "[Ovano]\r\nPassword=local\r\n");
  TSettingsServer server(owner, {nullptr, {Text(DataDir()), Text(delivered)}});
  server.ReloadSettings();
  EXPECT_EQ(server.GetProperties().Password, u"local");
}

TEST_F(SettingsServerTest, MissingDefaultPasswordIsEmptyAndLogged) {
  FakeOwner owner;
  // The only default folder does not exist.
  TSettingsServer server(owner, {nullptr, {Text(public_.path() / "nowhere")}});
  server.ReloadSettings();
  EXPECT_EQ(server.GetProperties().Password, u"");
  EXPECT_NE(LogText().find("no default settings password found"), std::string::npos);
}

// With technician set, the stored customer is taken and its folder made, but it is not selected
// (CustomerSel 0). The reload's list skips dot folders, and the owner gets each name as an
// operator line. A later ListCustomers also finds north. FormatCustomerEntry puts the number,
// zero-padded to four digits, before the name.
TEST_F(SettingsServerTest, TechnicianModeKeepsTheStoredCustomerUnselected) {
  WriteIni("[Ovano]\r\ntechnician=1\r\nCustomer=north\r\n");
  fs::create_directories(Root() / "alpha");
  fs::create_directories(Root() / ".old");
  auto server = MakeServer();
  server->ReloadSettings();
  const OvanoProperties p = server->GetProperties();
  EXPECT_EQ(p.Customer, u"north");
  EXPECT_EQ(p.CustomerDir, Text(Root() / "north"));
  EXPECT_TRUE(fs::is_directory(Root() / "north"));
  EXPECT_EQ(p.CustomerSel, 0);
  EXPECT_EQ(server->CustomerList(), (CustomerNames{u"alpha"}));
  EXPECT_EQ(owner_.lines, (std::vector<std::u16string>{u"alpha"}));
  server->ListCustomers();
  EXPECT_EQ(server->CustomerList(), (CustomerNames{u"alpha", u"north"}));
  EXPECT_EQ(server->FormatCustomerEntry(1), u"0001north");
  EXPECT_EQ(server->FormatCustomerEntry(9999), u"9999north");
}

TEST_F(SettingsServerTest, StoredCustomerOutsideTheDataRootIsNotFollowed) {
  // A name climbing out of the data root is replaced by default, and no folder is made outside.
  WriteIni("[Ovano]\r\ntechnician=1\r\nCustomer=../escape\r\n");
  auto server = MakeServer();
  server->ReloadSettings();
  EXPECT_EQ(server->GetProperties().Customer, u"default");
  EXPECT_EQ(server->GetProperties().CustomerDir, Text(Root() / "default"));
  EXPECT_FALSE(fs::exists(DataDir() / "escape"));
}

// A folder that cannot be made is never used as one, nor the text "fail" in its place: the
// stored customer falls back to "default"; without a default folder no customer is selected,
// and none can be connected. The operator is told.
TEST_F(SettingsServerTest, AFolderThatCannotBeMadeIsNeverUsed) {
  // Folders are blocked by plain files standing where they would go. The rootIsAFile case expects
  // two operator lines, the others one. ApplySettings selects a customer only in the first case,
  // where the default folder can still be made.
  struct Case {
    const char* name;
    const char* ini;
    std::vector<std::string> blocked;  // files where these folders of the data root would be
    bool rootIsAFile;
    int selected;
    bool connects;  // "Connect last System" selects the customer
    int told;       // operator lines on what cannot be made
  };
  const Case cases[] = {
      {"stored customer", "technician=1\r\nCustomer=north\r\n", {"north"}, false, 0, true, 1},
      {"default customer", "", {"default"}, false, 0, false, 1},
      {"stored and default customer",
       "technician=1\r\nCustomer=north\r\n",
       {"north", "default"},
       false,
       0,
       false,
       1},
      {"data root", "", {}, true, 0, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty data directory, so no folder from the previous case remains.
    fs::remove_all(DataDir());
    WriteIni(std::string("[Ovano]\r\n") + c.ini);
    if (c.rootIsAFile) {
      WriteBytes(Root(), "a file");
    } else {
      fs::create_directories(Root());
    }
    for (const std::string& file : c.blocked) WriteBytes(Root() / file, "a file");
    owner_.lines.clear();
    owner_.selected.clear();
    auto server = MakeServer();
    server->ReloadSettings();
    const OvanoProperties p = server->GetProperties();
    EXPECT_EQ(p.Customer, u"default");
    EXPECT_EQ(p.CustomerDir, Text(Root() / "default"));
    EXPECT_EQ(p.DBDir, Text(Root()));
    EXPECT_EQ(p.CustomerSel, c.selected);
    const auto told = std::count_if(owner_.lines.begin(), owner_.lines.end(), [](const auto& line) {
      return line.rfind(u"Ovano_Settings_Server cannot make the ", 0) == 0;
    });
    EXPECT_EQ(told, c.told);
    server->ApplySettings();
    EXPECT_EQ(owner_.selected, c.connects ? std::vector<int>{1} : std::vector<int>{});
    // Checked relative to the working directory: the failure text never becomes a folder name.
    EXPECT_FALSE(fs::exists("fail"));
  }
}

// Without technician, the stored north is ignored and the default folder's file is read. Its
// canport is taken, yet autoconnect shows 1 although the file stores 0, and the saved ini then
// names default.
TEST_F(SettingsServerTest, WithoutTechnicianTheCustomerIsDefaultAndConnects) {
  WriteIni("[Ovano]\r\nCustomer=north\r\n");
  fs::create_directories(Root() / "default");
  WriteBytes(Root() / "default" / "Vyr4xCustomer.ini",
             "[Customer]\r\nautoconnect=0\r\ncanport=7000\r\n");
  auto server = MakeServer();
  server->ReloadSettings();
  EXPECT_EQ(server->GetProperties().Customer, u"default");
  EXPECT_EQ(server->GetProperties().autoconnect, 1);
  EXPECT_EQ(server->GetProperties().canport, 7000);
  server->WriteProperties();
  EXPECT_NE(ReadBytes(IniFile()).find("\r\nCustomer=default\r\n"), std::string::npos);
}

// Saving with technician off, or with an empty name, stores default as the customer; only
// technician on together with a name keeps it.
TEST_F(SettingsServerTest, WriteCustomerWhenTechnicianIsOffOrNameIsEmpty) {
  auto server = MakeServer();
  server->ReloadSettings();
  OvanoProperties p = server->GetProperties();
  p.Customer = u"north";
  p.technician = 0;
  server->SetProperties(p);
  server->WriteProperties();
  EXPECT_EQ(server->Properties().Customer, u"default");
  EXPECT_EQ(server->Properties().CustomerDir, Text(Root() / "default"));
  p.technician = 1;
  p.Customer = u"";
  server->SetProperties(p);
  server->WriteProperties();
  EXPECT_EQ(server->Properties().Customer, u"default");
  p.Customer = u"north";
  server->SetProperties(p);
  server->WriteProperties();
  EXPECT_NE(ReadBytes(IniFile()).find("\r\nCustomer=north\r\n"), std::string::npos);
}

// The ini is widened to 0644 before saving, and the save leaves both files at 0600. The customer
// file must not hold the password as plain UTF-8 bytes. A second server reading back gets the same
// record except CustomerDir, which follows from the name, and CustomerSel, which is 0 under
// technician. The log stays empty.
TEST_F(SettingsServerTest, SettingsFilesRoundTripAndStayPrivate) {
  auto server = MakeServer();
  server->ReloadSettings();
  OvanoProperties p = server->GetProperties();
  p.technician = 1;
  p.Customer = u"Klinik Süd";
  p.vyr4port = 7000;
  p.Password = u"geheim";
  p.redundancy = 1;
  p.IPsibling = u"10.0.0.9";
  p.Vyrnr = 7;
  p.canport = 7100;
  p.udpport = 7200;
  p.udpmask0 = 0xC0A80000;
  p.udpmask1 = 0xFFFFFF00;
  p.autoconnect = 0;
  p.setclock = 0;
  p.smtpserver = u"smtp.example";
  p.smtppwd = u"pässwort";
  p.smtpport = 587;
  p.CCwlist[12] = 2;
  server->SetProperties(p);
  WriteIni("[Ovano]\r\n");
  fs::permissions(IniFile(), fs::perms(0644));
  EXPECT_TRUE(server->WriteProperties());
  EXPECT_TRUE(server->WriteCustomerIni(u"Klinik Süd"));
  const fs::path customer_file = Root() / "Klinik Süd" / "Vyr4xCustomer.ini";
  EXPECT_EQ(Mode(IniFile()), 0600u);
  EXPECT_EQ(Mode(customer_file), 0600u);
  EXPECT_EQ(ReadBytes(customer_file).find("pässwort"), std::string::npos);

  auto again = MakeServer();
  again->ReloadSettings();
  OvanoProperties expected = p;
  expected.CustomerDir = Text(Root() / "Klinik Süd");
  expected.CustomerSel = 0;
  EXPECT_EQ(again->GetProperties(), expected);
  EXPECT_EQ(LogText(), "");
}

// A missing folder, and a path that leads back into the root through .., both give customer
// defaults with Customer default and autoconnect 0. Fields outside the customer part are
// untouched, and no folder is made.
TEST_F(SettingsServerTest, ReadCustomerIniOfAMissingFolderGivesDefaultsWithLinksOff) {
  auto server = MakeServer();
  server->ReloadSettings();
  OvanoProperties record = server->GetProperties();
  record.canport = 1;
  record.autoconnect = 1;
  record.Customer = u"ghost";
  for (const char16_t* name : {u"ghost", u"../Kelvo4x-Data/default"}) {
    OvanoProperties r = record;
    server->ReadCustomerIni(name, r);
    EXPECT_EQ(r.Customer, u"default");
    EXPECT_EQ(r.canport, 6161);
    EXPECT_EQ(r.autoconnect, 0);
    EXPECT_EQ(r.DBDir, record.DBDir);  // nothing outside the customer fields changes
    EXPECT_EQ(r.vyr4port, record.vyr4port);
  }
  EXPECT_FALSE(fs::exists(Root() / "ghost"));
}

// Only a plain name one level below the root is written. Names with a slash, .., a leading dot, or
// an empty name are refused; the empty name does not write into the root itself.
TEST_F(SettingsServerTest, WriteCustomerIniMakesOneFolderLevelAndRefusesOtherPlaces) {
  auto server = MakeServer();
  server->ReloadSettings();
  server->WriteCustomerIni(u"east");
  EXPECT_TRUE(fs::exists(Root() / "east" / "Vyr4xCustomer.ini"));
  for (const char16_t* name : {u"a/b", u"../escape", u".hidden", u""}) {
    server->WriteCustomerIni(name);
  }
  EXPECT_FALSE(fs::exists(Root() / "a"));
  EXPECT_FALSE(fs::exists(DataDir() / "escape"));
  EXPECT_FALSE(fs::exists(Root() / ".hidden"));
  EXPECT_FALSE(fs::exists(Root() / "Vyr4xCustomer.ini"));
}

TEST_F(SettingsServerTest, FailedWriteIsLogged) {
  auto server = MakeServer();
  server->ReloadSettings();
  // A folder in place of the file makes the write fail.
  fs::create_directories(IniFile());  // a folder where the file should be
  server->WriteProperties();
  EXPECT_NE(LogText().find("Ovano_Settings_Server cannot write settings!"), std::string::npos);
  fs::create_directories(Root() / "east" / "Vyr4xCustomer.ini");
  server->WriteCustomerIni(u"east");
  EXPECT_NE(LogText().find("Ovano_Settings_Server cannot write customer settings! east"),
            std::string::npos);
}

// The temporary record copies the live one and replaces only its customer fields with those of the
// named customer, whose folder is created. That customer's file is missing, so those fields are
// defaults.
TEST_F(SettingsServerTest, ReadTempCustomerPreparesANewCustomer) {
  auto server = MakeServer();
  server->ReloadSettings();
  OvanoProperties live = server->GetProperties();
  live.canport = 7000;
  live.CCwlist[3] = 1;
  server->SetProperties(live);
  ASSERT_TRUE(server->ReadTempCustomer(u"west"));
  const OvanoProperties& temp = server->TempProperties();
  EXPECT_TRUE(fs::is_directory(Root() / "west"));
  EXPECT_EQ(temp.Customer, u"west");
  EXPECT_EQ(temp.CustomerDir, Text(Root() / "west"));
  EXPECT_EQ(temp.canport, 6161);  // the new customer's file is missing: defaults
  EXPECT_EQ(temp.CCwlist[3], 0);
  EXPECT_EQ(temp.vyr4port, live.vyr4port);  // everything else is the live record's
  EXPECT_EQ(temp.Password, live.Password);

  // A refused name returns false and leaves the previous temporary record in place.
  EXPECT_FALSE(server->ReadTempCustomer(u"../escape"));
  EXPECT_EQ(server->TempProperties().Customer, u"west");
  EXPECT_FALSE(fs::exists(DataDir() / "escape"));
}

// vyr4port alone gives 16, and canport with a CCwlist entry gives 136 (8 and 128). The record is
// compared as it would read back, so port 80, which reads back as 6162, counts as no change.
// Changes to Password, setclock and smtpserver set no bit.
TEST_F(SettingsServerTest, ChangeMaskComparesTheRecordAsItWillReadBack) {
  auto server = MakeServer();
  server->ReloadSettings();
  const OvanoProperties live = server->GetProperties();
  OvanoProperties r = live;
  EXPECT_EQ(server->ChangedPropertiesMask(r), 0u);
  r.vyr4port = 7000;
  EXPECT_EQ(server->ChangedPropertiesMask(r), 16u);
  r.vyr4port = 80;  // reads back as 6162, the live port
  EXPECT_EQ(server->ChangedPropertiesMask(r), 0u);
  r = live;
  r.canport = 7000;
  r.CCwlist[5] = 2;
  EXPECT_EQ(server->ChangedPropertiesMask(r), 136u);
  r = live;
  r.Password = u"x";
  r.setclock = 0;
  r.smtpserver = u"mail";
  EXPECT_EQ(server->ChangedPropertiesMask(r), 0u);
}

TEST_F(SettingsServerTest, RestartServicesClosesOnlyForANewHubPort) {
  auto server = MakeServer();
  // A mask holding bit 16 reports 0 to CustomerSelected, any other reports 1. So 16 and 24 give 0,
  // while 0, 136 and 0xFFFFFFEF (every bit but 16) give 1.
  for (std::uint32_t mask : {16u, 16u | 8u, 0u, 8u | 128u, 0xFFFFFFEFu})
    server->RestartServices(mask);
  EXPECT_EQ(owner_.selected, (std::vector<int>{0, 0, 1, 1, 1}));
}

// ApplySettings ignores the second WriteIni. It selects the customer already loaded (north, port
// 6162) and reports 1 to the owner.
TEST_F(SettingsServerTest, ApplySettingsSelectsTheCustomerWithoutRereading) {
  WriteIni("[Ovano]\r\ntechnician=1\r\nCustomer=north\r\n");
  auto server = MakeServer();
  server->ReloadSettings();
  EXPECT_EQ(server->GetProperties().CustomerSel, 0);
  WriteIni("[Ovano]\r\ntechnician=1\r\nCustomer=south\r\nvyr4port=7000\r\n");
  server->ApplySettings();
  EXPECT_EQ(server->GetProperties().CustomerSel, 1);
  EXPECT_EQ(server->GetProperties().Customer, u"north");
  EXPECT_EQ(server->GetProperties().vyr4port, 6162);
  EXPECT_EQ(owner_.selected, (std::vector<int>{1}));
}

// The two records differ in long strings and in the whole CCwlist, so a copy mixing parts of a and
// b matches neither. 2000 alternating SetProperties calls race against a copying thread.
TEST_F(SettingsServerTest, CopiesOnOtherThreadsNeverSeeAHalfChange) {
  auto server = MakeServer();
  OvanoProperties a = InitialLiveProperties();
  a.CCwlist.fill(1);
  a.smtpserver = std::u16string(200, u'a');
  OvanoProperties b = a;
  b.CCwlist.fill(2);
  b.smtpserver = std::u16string(300, u'b');
  server->SetProperties(a);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      const OvanoProperties copy = server->GetProperties();
      if (!(copy == a) && !(copy == b)) ++torn;
    }
  });
  for (int i = 0; i < 2000; ++i) server->SetProperties(i % 2 ? a : b);
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace vyr4
