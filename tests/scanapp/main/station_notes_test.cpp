// The scan station's notes in its data folder: a note the folder cannot take (full, read-only)
// never stops a check-in or check-out and is said once with the folder; the check-in on the tab
// survives any end of the station; a note of the last run that cannot be read is said, set
// aside and not applied.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "relay_station_env.h"
#include "scanapp/main/held_checkout.h"
#include "scanapp/main/pending_checkin.h"
#include "tests/fixtures/no_disk_space.h"
#include "tests/fixtures/obey_permissions.h"

namespace vyr4::test {
namespace {

// How many of the lines said begin with `start`.
int saidWith(const std::vector<std::u16string>& said, const std::u16string& start) {
  return static_cast<int>(std::count_if(said.begin(), said.end(), [&](const std::u16string& line) {
    return line.starts_with(start);
  }));
}

std::string bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DamagedNotesTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    LanguageFileBytes file;
    file.add(TMain::kTextNoteDamaged, 0, u"t742");
    file.writeTo(dir_ / "home" / kMainLanguageFile);
  }
};

TEST_F(DamagedNotesTest, ANoteThatCannotBeReadIsSaidSetAsideAndNotApplied) {
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
  };
  // Whole notes as the station writes them, to cut and change.
  const std::u16string pendingFile = utf2uni((data_ / "Vyr4ScanApp_pending.ini").string());
  const std::u16string heldFile = utf2uni((data_ / "Vyr4ScanApp_checkout.ini").string());
  PendingCheckin pending;
  pending.carrier = 7;
  pending.saving = true;
  pending.complete = 46000.25;
  pending.session = {12, 1700000000};
  pending.contents = {{u"C1", u"BAG1", u"46000.2"}, {u"C2", u"", u"46000.2"}};
  pending.reports = {"content=1;cid=0003;chktime=46000.1;"};
  ASSERT_TRUE(WritePendingCheckin(pendingFile, pending));
  const std::string wholePending = bytesOf(data_ / "Vyr4ScanApp_pending.ini");
  HeldCheckout held;
  held.unapplied = {u"K1", u"K2"};
  ASSERT_TRUE(WriteHeldCheckout(heldFile, held));
  const std::string wholeHeld = bytesOf(data_ / "Vyr4ScanApp_checkout.ini");
  std::filesystem::remove(data_ / "Vyr4ScanApp_pending.ini");
  std::filesystem::remove(data_ / "Vyr4ScanApp_checkout.ini");
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  const Case cases[] = {
      {"check-in torn", "Vyr4ScanApp_pending.ini", wholePending.substr(0, wholePending.size() / 2)},
      {"check-in without its last line", "Vyr4ScanApp_pending.ini",
       replaced(wholePending, "End=1\r\n", "")},
      {"check-in empty", "Vyr4ScanApp_pending.ini", ""},
      {"check-in count beyond its contents", "Vyr4ScanApp_pending.ini",
       replaced(wholePending, "Count=2", "Count=3")},
      {"check-in without a session", "Vyr4ScanApp_pending.ini",
       replaced(wholePending, "Session=12\r\n", "")},
      {"check-in carrier -5", "Vyr4ScanApp_pending.ini",
       replaced(wholePending, "CID=0007", "CID=-5")},
      {"check-in carrier none", "Vyr4ScanApp_pending.ini",
       replaced(wholePending, "CID=0007", "CID=FFFFFFFF")},
      {"check-in content not hexadecimal", "Vyr4ScanApp_pending.ini",
       replaced(wholePending, "Content0=4331", "Content0=C1")},
      {"check-in not an INI file", "Vyr4ScanApp_pending.ini", std::string("\0\xff\x01[", 4)},
      {"check-in reports beyond the list", "Vyr4ScanApp_pending.ini",
       replaced(wholePending, "Reports=1", "Reports=2")},
      {"check-out torn", "Vyr4ScanApp_checkout.ini", wholeHeld.substr(0, wholeHeld.size() - 9)},
      {"check-out scans beyond the list", "Vyr4ScanApp_checkout.ini",
       replaced(wholeHeld, "Unapplied=2", "Unapplied=3")},
      {"check-out step of no kind", "Vyr4ScanApp_checkout.ini",
       replaced(wholeHeld, "Unapplied=2", "Step=9\r\nUnapplied=2")},
      {"check-out session without a step", "Vyr4ScanApp_checkout.ini",
       replaced(wholeHeld, "Session=0", "Session=5")},
  };
  const std::filesystem::path damaged = data_ / "damaged";
  std::map<std::string, int> setAside;  // by name
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(data_ / c.file, c.bytes);
    echoed_.clear();
    Station& s = started();
    // Said once, naming the file, on the data folder's line and the operator line.
    const std::u16string said = u"t742 " + utf2uni((data_ / c.file).string());
    EXPECT_EQ(saidWith(echoed_, said), 1);
    EXPECT_TRUE(s.form().Label18.text().starts_with(said));
    EXPECT_NE(s.form().Label18.text().find(utf2uni(c.file)), std::u16string::npos);
    // Set aside whole, beside those set aside before (never over one of them).
    EXPECT_FALSE(std::filesystem::exists(data_ / c.file));
    const int earlier = setAside[c.file]++;
    const std::string kept = earlier == 0 ? c.file : c.file + ("." + std::to_string(earlier));
    EXPECT_EQ(bytesOf(damaged / kept), c.bytes);
    // Nothing of it applied.
    EXPECT_EQ(s.contentCount, 0);
    EXPECT_EQ(s.form().Label8.text(), u"---");
    EXPECT_FALSE(s.checkinOutcomeUnknown());
    EXPECT_EQ(s.form().Label13.text().find(u"K1"), std::u16string::npos);
  }
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(damaged)) ++files;
  EXPECT_EQ(files, static_cast<int>(std::size(cases)));
}

class StationNotesTest : public RelayStationTest {
 protected:
  void openRows() {
    ASSERT_TRUE(server_->rootQuery(
        "INSERT INTO vyr4mdb.carriercontent (ContentID, CID_int, CID, State) VALUES "
        "('K1', 7, '0007', 0), ('K2', 7, '0007', 0)"));
  }
  std::u16string said(int number) { return station().basic().gettext(number, false); }
  std::filesystem::path pendingPath() const { return data_ / "Vyr4ScanApp_pending.ini"; }
};

TEST_F(StationNotesTest, ANoteTheDataFolderCannotTakeNeverStopsTheStationAndIsWrittenOnceItCan) {
  // What keeps the notes out of the data folder while it lives.
  struct Blocker {
    std::optional<NoDiskSpace> full;
    std::optional<ObeyPermissions> obeying;
    std::filesystem::path readOnly;
    void lift() {
      full.reset();
      obeying.reset();
      if (!readOnly.empty()) ::chmod(readOnly.c_str(), 0700);
    }
  };
  struct Case {
    const char* name;
    std::function<void(Blocker&)> block;
  };
  const Case cases[] = {
      {"a full disk", [](Blocker& b) { b.full.emplace(); }},
      {"a read-only folder",
       [this](Blocker& b) {
         b.readOnly = data_;
         ASSERT_EQ(::chmod(data_.c_str(), 0500), 0);
         b.obeying.emplace();
       }},
  };
  const std::u16string folder = station().basic().inidir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->rootQuery("TRUNCATE vyr4mdb.carriercontent"));
    openRows();
    TMainForm& f = restarted().form();  // reports anew
    parameters();
    const std::size_t sent = messages().size();
    echoed_.clear();
    Blocker blocker;
    c.block(blocker);

    // A check-in and a check-out go on, and are reported.
    tab(TMainForm::kCheckinTab);
    scanAll({u"STS5", u"C1", u"C2", u"Checkin!"});
    EXPECT_EQ(query("SELECT GROUP_CONCAT(ContentID ORDER BY cnt) FROM vyr4mdb.carriercontent "
                    "WHERE CID_int = 5"),
              "C1,C2");
    EXPECT_NE(f.Label12.text(), TMain::kCheckinFailedText);
    tab(TMainForm::kCheckoutTab);
    scanAll({u"K1"});
    EXPECT_EQ(query("SELECT State FROM vyr4mdb.carriercontent WHERE ContentID = 'K1'"), "2");
    auto expected = received();
    expected.resize(sent);
    expected.push_back("content=2;cid=0005;");
    expected.push_back("contentout=1;cid=0007;");
    EXPECT_EQ(messages(sent + 2), expected);

    // Said once, with the folder and the reason, never as the database's.
    EXPECT_EQ(saidWith(echoed_, said(TMain::kTextNoteUnwritten) + u" " + folder), 1);
    EXPECT_TRUE(f.Label18.text().starts_with(said(TMain::kTextNoteUnwritten) + u" " + folder));
    for (const auto& line : echoed_) EXPECT_EQ(line.find(u"atabase"), std::u16string::npos);

    // A check-in scanned meanwhile is noted as soon as the folder takes it.
    tab(TMainForm::kCheckinTab);
    scanAll({u"STS6", u"C3"});
    EXPECT_FALSE(ReadPendingCheckin(utf2uni(pendingPath().string())).has_value());
    blocker.lift();
    clock_.advanceMs(1000);
    f.Timer1.fire();
    const auto noted = ReadPendingCheckin(utf2uni(pendingPath().string()));
    ASSERT_TRUE(noted.has_value());
    EXPECT_EQ(noted->carrier, 6);
    ASSERT_EQ(noted->contents.size(), 1u);
    EXPECT_EQ(noted->contents[0].content, u"C3");
    EXPECT_EQ(saidWith(echoed_, said(TMain::kTextNoteWritten) + u" " + folder), 1);
    EXPECT_EQ(f.Label18.text(), u"");
    f.Button2.click();  // cancel all: nothing left on file
    EXPECT_FALSE(std::filesystem::exists(pendingPath()));
  }
}

TEST_F(StationNotesTest, ACheckinSavedWhileTheFolderKeptItsNoteIsNotListedAgainAfterAClose) {
  parameters();
  tab(TMainForm::kCheckinTab);
  scanAll({u"STS5", u"C1", u"C2"});
  ASSERT_TRUE(ReadPendingCheckin(pendingPath().u16string()).has_value());  // noted, not saved
  // Saved while the folder is read-only: the note stays on file, naming it not saved, and the
  // report waits for a note without it (a start would find it stored and report it).
  ASSERT_EQ(::chmod(data_.c_str(), 0500), 0);
  std::optional<ObeyPermissions> obeying(std::in_place);
  scanAll({u"Checkin!"});
  EXPECT_EQ(rows(), "C1:5:0,C2:5:0");
  EXPECT_EQ(messages(), std::vector<std::string>{});
  ASSERT_TRUE(std::filesystem::exists(pendingPath()));
  obeying.reset();
  ASSERT_EQ(::chmod(data_.c_str(), 0700), 0);

  // Closed at once: the folder takes the notes again, the report goes, and the next start lists
  // nothing.
  station().Close();
  settle();
  EXPECT_FALSE(std::filesystem::exists(pendingPath()));
  EXPECT_EQ(messages(1), std::vector<std::string>{"content=2;cid=0005;"});
  Station& s = restarted();
  EXPECT_EQ(s.contentCount, 0);
  EXPECT_EQ(s.form().Label8.text(), u"---");
  EXPECT_EQ(s.form().Label12.text().find(text(TMain::kTextUnsaved)), std::u16string::npos);
}

TEST_F(StationNotesTest, ACheckinListedFromTheLastRunReportsAndLeavesOutTheScansTheTableHolds) {
  // The last run's note lists C1, C2 of carrier 5 as not saved; the table may hold scans of them
  // already, stored by a save whose end that run could not note (its data folder read-only),
  // and whose report it held for that note.
  struct Case {
    const char* name;
    const char* stored;    // rows in the table before the start
    int listed;            // contents still listed once the table is open
    const char* rows;      // then, after the save: ContentID:CID_int:State
    const char* counts;    // and their ContentCnt
    std::vector<std::string> reports;  // at the connect, then by the save
  };
  const Case cases[] = {
      {"both stored by that save",
       "('C1', 5, '0005', 2, '2026-02-01 10:00:00', '2026-02-01 10:00:05', 0), "
       "('C2', 5, '0005', 2, '2026-02-01 10:00:01', '2026-02-01 10:00:05', 0)",
       0, "C1:5:0,C2:5:0", "2,2", {"content=2;cid=0005;"}},
      {"C1 stored by a save, C2 scanned after it",
       "('C1', 5, '0005', 1, '2026-02-01 10:00:00', '2026-02-01 10:00:05', 0)",
       1, "C1:5:0,C2:5:0", "1,1", {"content=1;cid=0005;", "content=1;cid=0005;"}},
      {"C1 checked in before, scanned again",
       "('C1', 5, '0005', 1, '2026-01-31 09:00:00', '2026-01-31 09:00:05', 0)",
       2, "C1:5:0,C1:5:0,C2:5:0", "1,2,2", {"content=2;cid=0005;"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->rootQuery("TRUNCATE vyr4mdb.carriercontent"));
    ASSERT_TRUE(server_->rootQuery(
        std::string("INSERT INTO vyr4mdb.carriercontent (ContentID, CID_int, CID, ContentCnt, "
                    "Checkin, CheckinComplete, State) VALUES ") + c.stored));
    station_.reset();
    PendingCheckin note;
    note.carrier = 5;
    note.contents = {{u"C1", u"", u"01.02.2026 10:00:00"}, {u"C2", u"", u"01.02.2026 10:00:01"}};
    ASSERT_TRUE(WritePendingCheckin(pendingPath().u16string(), note));

    Station& s = restarted();
    ASSERT_EQ(s.contentCount, 2);
    EXPECT_EQ(s.form().Label12.text(), text(TMain::kTextUnsaved) + u" 0005");
    const std::size_t sent = messages().size();
    parameters();  // asked of the table once it is open
    EXPECT_EQ(s.contentCount, c.listed);
    if (c.listed > 0) scanAll({u"Checkin!"});
    EXPECT_EQ(rows(), c.rows);
    EXPECT_EQ(query("SELECT GROUP_CONCAT(ContentCnt ORDER BY cnt) FROM vyr4mdb.carriercontent"),
              c.counts);
    auto expected = received();
    expected.resize(sent);
    expected.insert(expected.end(), c.reports.begin(), c.reports.end());
    EXPECT_EQ(messages(expected.size()), expected);
    EXPECT_EQ(s.form().Label12.text(), text(TMain::kTextSaved) + u" 0005");
    EXPECT_EQ(s.contentCount, 0);
    EXPECT_FALSE(std::filesystem::exists(pendingPath()));
  }
}

TEST_F(StationNotesTest, ACheckinStoredWhileTheFolderKeptItsNoteListingItIsReportedOnce) {
  // The note lists C1, C2 as not saved; the save goes on while the data folder is read-only and
  // the station closes before the folder takes a note again.
  struct Case {
    const char* name;
    bool answerLost;   // the COMMIT taken, its answer lost: closed while the outcome is unknown
    bool cancelFirst;  // after the start, cancel all before the table can be asked
  };
  const Case cases[] = {
      {"closed while not known to be saved", true, false},
      {"saved, closed", false, false},
      {"saved, closed, cancel all while the table is out of reach", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->rootQuery("TRUNCATE vyr4mdb.carriercontent"));
    restarted();
    parameters();
    const std::size_t sent = messages().size();
    tab(TMainForm::kCheckinTab);
    scanAll({u"STS5", u"C1", u"C2"});
    ASSERT_EQ(::chmod(data_.c_str(), 0500), 0);
    {
      ObeyPermissions obeying;
      if (c.answerLost) relay_->dropNextCommitAnswer(Mode::kCut);
      scanAll({u"Checkin!"});
      ASSERT_EQ(station().checkinOutcomeUnknown(), c.answerLost);
      const int quits = quits_;
      station().Close();
      ASSERT_TRUE(pumpUntil(loop_, [&] { return quits_ > quits; }));
    }
    ASSERT_EQ(::chmod(data_.c_str(), 0700), 0);
    ASSERT_EQ(rows(), "C1:5:0,C2:5:0");
    ASSERT_TRUE(ReadPendingCheckin(pendingPath().u16string()).has_value());  // lists them

    Station& s = restarted();
    ASSERT_EQ(s.contentCount, 2);
    relay_->setMode(c.cancelFirst ? Mode::kCut : Mode::kPass);
    parameters();
    if (c.cancelFirst) {
      // Refused until the table tells what it holds of them.
      s.form().Button2.click();
      settle();
      EXPECT_EQ(s.contentCount, 2);
      relay_->setMode(Mode::kPass);
      EXPECT_TRUE(secondsUntil([&] { return s.contentCount == 0; }));
    }
    EXPECT_EQ(s.contentCount, 0);
    EXPECT_EQ(s.form().Label12.text(), text(TMain::kTextSaved) + u" 0005");
    EXPECT_EQ(rows(), "C1:5:0,C2:5:0");
    auto reports = messages(sent + 1);
    reports.erase(reports.begin(), reports.begin() + static_cast<long>(sent));
    EXPECT_EQ(reports, std::vector<std::string>{"content=2;cid=0005;"});
    EXPECT_FALSE(std::filesystem::exists(pendingPath()));
  }
}

TEST_F(StationNotesTest, CheckoutScansTheDataFolderCannotKeepAreAppliedAtTheCloseOrSaid) {
  struct Case {
    const char* name;
    bool reachable;  // the table open again before the close
  };
  const Case cases[] = {{"the table open at the close", true},
                        {"the table out of reach at the close", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->rootQuery("TRUNCATE vyr4mdb.carriercontent"));
    openRows();
    Station& s = restarted();
    parameters();
    const std::size_t sent = messages().size();
    tab(TMainForm::kCheckoutTab);
    ASSERT_EQ(::chmod(data_.c_str(), 0500), 0);
    {
      ObeyPermissions obeying;
      relay_->setMode(Mode::kCut);
      scanAll({u"K1"});  // not applied, and its note not on file
      EXPECT_EQ(s.form().Label13.text(), text(TMain::kTextUnapplied) + u" K1");
      EXPECT_FALSE(std::filesystem::exists(data_ / "Vyr4ScanApp_checkout.ini"));
      if (c.reachable) {
        relay_->setMode(Mode::kPass);
        ASSERT_TRUE(secondsUntil([&] { return s.SQL.IsConnected(); }));
        ASSERT_EQ(rows(), "K1:7:0,K2:7:0");  // the timer has not applied it yet
      }
      echoed_.clear();
      const int quits = quits_;
      s.Close();
      ASSERT_TRUE(pumpUntil(loop_, [&] { return quits_ > quits; }));
    }
    ASSERT_EQ(::chmod(data_.c_str(), 0700), 0);
    relay_->setMode(Mode::kPass);
    if (c.reachable) {
      EXPECT_EQ(rows(), "K1:7:2,K2:7:0");
      auto expected = received();
      expected.resize(sent);
      expected.push_back("contentout=1;cid=0007;");
      EXPECT_EQ(messages(sent + 1), expected);
    } else {
      // Lost with this run: said, naming the folder and the scan.
      EXPECT_EQ(rows(), "K1:7:0,K2:7:0");
      const auto told = std::find_if(echoed_.begin(), echoed_.end(), [&](const auto& line) {
        return line.find(s.basic().inidir()) != std::u16string::npos &&
               line.ends_with(u" K1");
      });
      EXPECT_NE(told, echoed_.end());
    }
  }
}

TEST_F(StationNotesTest, ACheckinTheDataFolderCannotKeepIsSavedAtTheCloseOrSaid) {
  // STS7, C1, C2 scanned while the folder refuses the note, so no note of this run holds them.
  enum class Asked { kNo, kNotSaved, kUnknown };
  struct Case {
    const char* name;
    bool full;       // a full disk, else a read-only folder
    Asked asked;     // "Checkin!": not saved (link cut), or not known (its COMMIT's answer lost)
    bool reachable;  // the table open again before the close
    const char* rows;
    bool reported;  // once, by the close
  };
  const Case cases[] = {
      {"not saved, the table open at the close", false, Asked::kNotSaved, true, "C1:7:0,C2:7:0",
       true},
      {"not saved on a full disk, the table open at the close", true, Asked::kNotSaved, true,
       "C1:7:0,C2:7:0", true},
      {"not saved, the table out of reach at the close", false, Asked::kNotSaved, false, "",
       false},
      {"not known, the table open at the close", false, Asked::kUnknown, true, "C1:7:0,C2:7:0",
       true},
      {"not known, the table out of reach at the close", false, Asked::kUnknown, false,
       "C1:7:0,C2:7:0", false},
      // Never asked to be saved: the close stores nothing the operator did not check in.
      {"only scanned", false, Asked::kNo, true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->rootQuery("TRUNCATE vyr4mdb.carriercontent"));
    Station& s = restarted();
    parameters();
    const std::size_t sent = messages().size();
    tab(TMainForm::kCheckinTab);
    std::optional<NoDiskSpace> full;
    std::optional<ObeyPermissions> obeying;
    if (c.full) {
      full.emplace();
    } else {
      ASSERT_EQ(::chmod(data_.c_str(), 0500), 0);
      obeying.emplace();
    }
    scanAll({u"STS7", u"C1", u"C2"});
    if (c.asked == Asked::kNotSaved) {
      relay_->setMode(Mode::kCut);
      scanAll({u"Checkin!"});
      ASSERT_EQ(s.form().Label12.text(), TMain::kCheckinFailedText);
    } else if (c.asked == Asked::kUnknown) {
      relay_->dropNextCommitAnswer(Mode::kCut);
      scanAll({u"Checkin!"});
      ASSERT_TRUE(s.checkinOutcomeUnknown());
    }
    relay_->disarm();
    if (c.asked != Asked::kNo && c.reachable) {
      // The table open again, without the window's timer (it would save an unknown outcome).
      relay_->setMode(Mode::kPass);
      for (int k = 0; k < 60 && !s.SQL.IsConnected(); ++k) {
        clock_.advanceMs(1000);
        s.SQL.KeepAlive();
        settle();
      }
      ASSERT_TRUE(s.SQL.IsConnected());
    }
    echoed_.clear();
    const int quits = quits_;
    s.Close();
    ASSERT_TRUE(pumpUntil(loop_, [&] { return quits_ > quits; }));
    full.reset();
    obeying.reset();
    ASSERT_EQ(::chmod(data_.c_str(), 0700), 0);
    relay_->setMode(Mode::kPass);
    EXPECT_EQ(rows(), c.rows);
    if (c.reported) {
      auto expected = received();
      expected.resize(sent);
      expected.push_back("content=2;cid=0007;");
      EXPECT_EQ(messages(sent + 1), expected);
    } else {
      // Not kept by this run: said, naming the folder, the carrier and the scans.
      const auto told = std::find_if(echoed_.begin(), echoed_.end(), [&](const auto& line) {
        return line.find(s.basic().inidir()) != std::u16string::npos &&
               line.find(u"0007") != std::u16string::npos && line.ends_with(u" C1 C2");
      });
      EXPECT_NE(told, echoed_.end());
    }
    std::filesystem::remove(pendingPath());
  }
}

TEST_F(StationNotesTest, TheCheckinOnTheTabIsListedAfterAnyEndOfTheStation) {
  struct Case {
    const char* name;
    std::function<void()> end;  // with STS7, C1, C2 on the tab
    int shown;                  // what the next start says of it
  };
  const Case cases[] = {
      {"closed", [&] { station().Close(); }, TMain::kTextUnsaved},
      {"killed", [] {}, TMain::kTextUnsaved},
      {"closed after a save the database refused",
       [&] {
         relay_->setMode(Mode::kCut);
         scanAll({u"Checkin!"});
         EXPECT_EQ(station().form().Label12.text(), TMain::kCheckinFailedText);
         station().Close();
       },
       TMain::kTextUnsaved},
      {"killed while its save's first statement waits",
       [&] {
         relay_->setMode(Mode::kSilent);
         scan(u"Checkin!");
         ASSERT_TRUE(pumpUntil(loop_, [&] { return station().databaseWaiting(); }));
         loop_.runFor(std::chrono::milliseconds(200));
         station_.reset();  // killed: its statement never reaches the server
         relay_->setMode(Mode::kCut);
         loop_.runFor(std::chrono::milliseconds(200));
       },
       TMain::kTextUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->rootQuery("TRUNCATE vyr4mdb.carriercontent"));
    parameters();
    const std::size_t sent = messages().size();
    scanAll({u"STS7", u"BAG1", u"C1", u"C2"});
    c.end();
    relay_->setMode(Mode::kPass);

    Station& s = restarted();
    EXPECT_EQ(s.form().Label8.text(), u"0007");
    EXPECT_EQ(s.form().Label12.text(), text(c.shown) + u" 0007");
    ASSERT_EQ(s.contentCount, 2);
    EXPECT_EQ(s.form().AdvStringGrid1.cell(3, 1), u"C1");
    EXPECT_EQ(s.form().AdvStringGrid1.cell(2, 2), u"BAG1");
    EXPECT_EQ(s.form().AdvStringGrid1.cell(3, 2), u"C2");
    parameters();
    if (c.shown == TMain::kTextUnknown) {
      EXPECT_TRUE(secondsUntil([&] { return s.contentCount == 0; }));  // asked, then saved
    } else {
      scanAll({u"STS8"});  // never discards the listed check-in
      EXPECT_EQ(s.form().Label8.text(), u"0007");
      scanAll({u"Checkin!"});
    }
    EXPECT_EQ(rows(), "C1:7:0,C2:7:0");
    auto expected = received();
    expected.resize(sent);
    expected.push_back("content=2;cid=0007;");
    EXPECT_EQ(messages(sent + 1), expected);
    EXPECT_FALSE(std::filesystem::exists(pendingPath()));
    EXPECT_EQ(restarted().contentCount, 0);
  }
}

TEST_F(StationNotesTest, CheckoutScansTypedWhileAStepWaitsAreAppliedAfterAKill) {
  openRows();
  parameters();
  tab(TMainForm::kCheckoutTab);
  relay_->holdNextCommit();
  scan(u"K1");  // its marking's COMMIT held past the station's end
  ASSERT_TRUE(pumpUntil(loop_, [&] { return relay_->commitsHeld() == 1; }));
  scan(u"K2");  // typed while the marking waits
  scan(u"BAG3");

  Station& s = restarted();  // ended while both wait, as by a kill
  EXPECT_EQ(s.form().Label13.text(), text(TMain::kTextUnapplied) + u" K2 BAG3");
  parameters();
  EXPECT_TRUE(secondsUntil([&] { return rows() == "K1:7:10,K2:7:10"; }));
  relay_->releaseHeldCommit();  // the late COMMIT of the ended station's session
  ASSERT_TRUE(pumpUntil(loop_, [&] { return relay_->heldCommitsSettled() == 1; }));
  EXPECT_EQ(rows(), "K1:7:10,K2:7:10");
  EXPECT_EQ(messages(2),
            (std::vector<std::string>{"contentout=1;cid=0007;", "contentout=2;cid=0007;"}));
  EXPECT_TRUE(
      secondsUntil([&] { return !std::filesystem::exists(data_ / "Vyr4ScanApp_checkout.ini"); }));
}

TEST_F(StationNotesTest, CheckinLinesTypedWhileTheDatabaseWasAskedAreListedAfterAKillAndKept) {
  // STS8, BAG2, C5, C6 typed while an answer was awaited, then the station ended as by a kill.
  struct Case {
    const char* name;
    std::function<void()> waiting;  // what the lines were typed behind
    std::function<void(Station&)> settle;  // until the check-in of carrier 7 has left the tab
    std::vector<std::string> reports;       // what the scan host gets meanwhile
  };
  int held = 0;  // COMMITs held before the case
  const Case cases[] = {
      {"behind the save of carrier 7, its COMMIT held",
       [&] {
         scanAll({u"STS7", u"C1", u"C2"});
         relay_->holdNextCommit();
         scan(u"Checkin!");
         ASSERT_TRUE(pumpUntil(loop_, [&] { return relay_->commitsHeld() == held + 1; }));
       },
       [&](Station& s) {
         EXPECT_EQ(s.form().Label12.text(), text(TMain::kTextUnknown) + u" 0007");
         parameters();
         // Asked of the table and saved once; then the lines follow.
         EXPECT_TRUE(secondsUntil([&] { return s.form().Label8.text() == u"0008"; }));
         relay_->releaseHeldCommit();
         ASSERT_TRUE(pumpUntil(loop_, [&] { return relay_->heldCommitsSettled() == held + 1; }));
       },
       {"content=2;cid=0007;"}},
      {"behind an answer while carrier 7 was listed, not saved",
       [&] {
         // As a station ended then leaves its note: the lines are not typed again below.
         station_.reset();
         PendingCheckin note;
         note.carrier = 7;
         note.contents = {{u"C1", u"", u"01.02.2026 10:00:00"}, {u"C2", u"", u"01.02.2026 10:00:01"}};
         note.typed = {u"STS8", u"BAG2", u"C5", u"C6"};
         ASSERT_TRUE(WritePendingCheckin(pendingPath().u16string(), note));
       },
       [&](Station& s) {
         // Carrier 7 is listed, not saved: the lines wait for it rather than being refused.
         EXPECT_EQ(s.form().Label8.text(), u"0007");
         EXPECT_EQ(s.contentCount, 2);
         parameters();
         scanAll({u"STS4", u"C9"});  // refused: carrier 7 is not saved
         scanAll({u"Checkin!"});
       },
       {"content=2;cid=0007;"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->rootQuery("TRUNCATE vyr4mdb.carriercontent"));
    relay_->disarm();
    held = relay_->commitsHeld();
    restarted();
    parameters();
    const std::size_t sent = messages().size();
    c.waiting();
    if (station_) {
      for (const char16_t* line : {u"STS8", u"BAG2", u"C5", u"C6"}) scan(line);  // typed meanwhile
    }

    Station& s = restarted();  // ended while all of it waits, as by a kill
    c.settle(s);
    EXPECT_NE(rows().find("C1:7:0,C2:7:0"), std::string::npos);
    auto expected = received();
    expected.resize(sent);
    expected.insert(expected.end(), c.reports.begin(), c.reports.end());
    EXPECT_EQ(messages(expected.size()), expected);
    ASSERT_EQ(s.form().Label8.text(), u"0008");
    ASSERT_EQ(s.contentCount, 2);
    EXPECT_EQ(s.form().AdvStringGrid1.cell(2, 1), u"BAG2");
    EXPECT_EQ(s.form().AdvStringGrid1.cell(3, 2), u"C6");
    // Scanned before the kill and never saved: a carrier scan does not discard them.
    scanAll({u"STS9"});
    EXPECT_EQ(s.form().Label8.text(), u"0008");
    EXPECT_EQ(s.contentCount, 2);
    EXPECT_EQ(restarted().form().Label8.text(), u"0008");  // and on file as a check-in of its own
    station().form().Button2.click();  // cancel all
    settle();
  }
}

}  // namespace
}  // namespace vyr4::test
