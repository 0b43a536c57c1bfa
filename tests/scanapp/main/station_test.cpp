// The scan station's main window on its models: keys, texts, settings, dialogs, timers.
#include <sys/stat.h>

#include "lib/ini/ini_file.h"
#include "lib/lang/language_files.h"
#include "platform/forms/console_keys.h"
#include "scanapp/main/link_keeping.h"
#include "station_env.h"
#include "tests/lib/lang/language_test_files.h"

namespace vyr4::test {
namespace {

void typeText(Station& s, const std::u16string& text) {
  for (char16_t c : text) s.keyboard().type(forms::charKey(c));
}

// Without the scan right, the first Enter drops the code but still empties Edit1. With kRightScan
// set, the check-in tab hands the scan over as "in:", the check-out tab as "out:", and the data
// tab hands nothing over.
TEST_F(StationTest, EnterHandsTheScanToTheActiveTabOnlyWithTheScanRight) {
  Station& s = started();
  typeText(s, u"STS00A1");
  s.keyboard().type(forms::enterKey());
  EXPECT_TRUE(s.scans.empty());  // no login answer yet: dropped
  EXPECT_EQ(s.form().Edit1.text(), u"");

  s.rights = TMain::kRightScan;
  typeText(s, u"STS00A1");
  s.keyboard().type(forms::enterKey());
  s.form().PageControl1.setActiveSheet(TMainForm::kCheckoutTab);
  typeText(s, u"BAG7");
  s.keyboard().type(forms::enterKey());
  // On the data tab the Enter adds nothing to s.scans, so only the two earlier scans remain.
  s.form().PageControl1.setActiveSheet(TMainForm::kDataTab);
  typeText(s, u"X");
  s.keyboard().type(forms::enterKey());
  EXPECT_EQ(s.scans, (std::vector<std::u16string>{u"in:STS00A1", u"out:BAG7"}));
  EXPECT_EQ(s.form().Edit1.text(), u"");
}

TEST_F(StationTest, ACodeTypedOnTheConsoleKeepsItsSeparatorsTabsAndNuls) {
  Station& s = started();
  s.rights = TMain::kRightScan;
  forms::ConsoleKeyDecoder console;
  // The length 16 is given so the NUL and the bytes after it are fed too. The literal is split
  // after \x1d so the hex escape does not swallow "21A". Each "\n" ends a scan, so two codes
  // arrive: "STS1" and the 10-unit code.
  for (const auto& key : console.feed(std::string("STS1\n01\x1d" "21A\tB\0C\n", 16)))
    s.keyboard().type(key);
  // "01", the separator, "21A", tab, "B", NUL and "C" make 10 units. The explicit length keeps the
  // NUL inside the expected string.
  const std::u16string code(u"01\x1d" u"21A\tB\0C", 10);
  EXPECT_EQ(s.scans, (std::vector<std::u16string>{u"in:STS1", u"in:" + code}));
  // The check-in grid shows the code with its separator, tab and NUL intact, not only the scan
  // list.
  EXPECT_EQ(s.form().AdvStringGrid1.cell(3, 1), code);
}

TEST_F(StationTest, ShiftF1TwiceRestoresEveryCaption) {
  LanguageFileBytes file;
  // Each id gets a language-0 text "base<n>" and a language-1 text "first<n>". The shown text then
  // tells both which id and which language a caption came from.
  for (int n : {13,  630, 660, 661, 662, 663, 664, 665, 666, 670,
                672, 673, 674, 677, 679, 681, 687, 697, 699, 711}) {
    file.add(static_cast<std::uint16_t>(n), 0, u"base" + utf2uni(std::to_string(n)));
    file.add(static_cast<std::uint16_t>(n), 1, u"first" + utf2uni(std::to_string(n)));
  }
  file.writeTo(dir_ / "home" / kMainLanguageFile);
  Station& s = started({u"127.0.0.1", u"6162", u"1", u"0"});
  // These nine captions span the main form, a tab caption, a grid header cell and the options
  // dialog's label. The restore check therefore covers every window that holds texts.
  const auto captions = [&] {
    TMainForm& f = s.form();
    return std::vector<std::u16string>{
        f.caption(),      f.RadioButton1.text(),       f.CheckBox1.text(),
        f.Label2.text(),  f.PageControl1.caption(2),   f.Label12.text(),
        f.Button5.text(), f.AdvStringGrid3.cell(1, 0), s.ScanOpt.LabeledEdit1.label()};
  };
  // At start the captions are in language 1, e.g. RadioButton1 "first13" and the grid header
  // "first677".
  const auto first = captions();
  EXPECT_EQ(first[1], u"first13");
  EXPECT_EQ(first[7], u"first677");
  // The first modifier flag is Shift, so this event is Shift+F1.
  const forms::KeyEvent shiftF1{forms::key::kF1, {true, false, false}, 0};
  s.keyboard().type(shiftF1);
  EXPECT_EQ(s.form().RadioButton1.text(), u"base13");
  EXPECT_EQ(s.form().Label2.text(), u"base661");
  // A second switch must give back the same nine strings exactly, with no caption left in language
  // 0.
  s.keyboard().type(shiftF1);
  EXPECT_EQ(captions(), first);
}

TEST_F(StationTest, ShiftF1SwitchesOnlyTheLanguageAndKeepsUserAndLocation) {
  {
    // "exists" is set, so the station reads these values at start; without it nothing else is read
    // (see the next test).
    TVyr4xIni ini(utf2uni(iniFile().string()));
    ini.WriteBool(u"exists", u"exists", true);
    ini.WriteUnicodeString(u"Global", u"Location", u"Lab 9");
    ini.WriteUnicodeString(u"Global", u"User", u"Eva");
    ini.WriteInteger(u"Checkin", u"Width", 250);
    ASSERT_TRUE(ini.UpdateFile());
  }
  Station& s = started();
  EXPECT_EQ(s.form().Label3.text(), u"Eva");  // read once at start
  // Changed since start; the file is written only at close.
  s.userName = u"Ann";
  s.location = u"Desk 2";
  s.ShowCurrentScan();
  // The panel is widened to 300 after start. The switch must keep it rather than go back to the
  // 250 in the file.
  s.form().Panel1.setBounds({426, 96, 300, 120});
  const std::u16string before = s.form().RadioButton1.text();
  s.keyboard().type(forms::KeyEvent{forms::key::kF1, {true, false, false}, 0});
  // The language switch rebuilds captions only. User, location and panel width keep their
  // in-memory values, and nothing is re-read from the file.
  EXPECT_TRUE(s.secondLanguage);
  EXPECT_EQ(s.userName, u"Ann");
  EXPECT_EQ(s.location, u"Desk 2");
  EXPECT_EQ(s.form().Label3.text(), u"Ann");
  EXPECT_EQ(s.form().Label5.text(), u"Desk 2");
  EXPECT_EQ(s.form().Panel1.bounds().width, 300);
  s.keyboard().type(forms::KeyEvent{forms::key::kF1, {true, false, false}, 0});
  EXPECT_EQ(s.form().RadioButton1.text(), before);
  EXPECT_EQ(s.userName, u"Ann");
}

TEST_F(StationTest, SettingsRoundTripPrivatelyAndWithoutExistsGiveDashes) {
  {
    TVyr4xIni ini(utf2uni(iniFile().string()));
    ini.WriteUnicodeString(u"Global", u"Location", u"Lab 3");
    ini.WriteUnicodeString(u"Global", u"User", u"J\u00fcrgen");
    ini.WriteInteger(u"Checkin", u"Width", 199);
    ini.WriteInteger(u"Grid3", u"column_w16", 77);
    // The first file lacks "exists". Its values must be ignored: location and user show "---" and
    // the panel keeps the default width of 390.
    ini.WriteRawString(u"Database", u"Password", "pw");
    ASSERT_TRUE(ini.UpdateFile());
  }
  Station& s = started();
  EXPECT_EQ(s.location, u"---");  // no "exists": nothing else is read
  EXPECT_EQ(s.form().Label3.text(), u"---");
  EXPECT_EQ(s.form().Panel1.bounds().width, 390);
  // Closing quits exactly once and rewrites the file. The next block reopens that file and adds
  // "exists".
  s.Close();
  EXPECT_EQ(quits_, 1);

  {
    TVyr4xIni ini(utf2uni(iniFile().string()));
    ini.WriteBool(u"exists", u"exists", true);
    ini.WriteUnicodeString(u"Global", u"Location", u"Lab 3");
    ini.WriteUnicodeString(u"Global", u"User", u"J\u00fcrgen");
    ini.WriteInteger(u"Checkin", u"Width", 199);
    ini.WriteInteger(u"Grid3", u"column_w16", 77);
    ASSERT_TRUE(ini.UpdateFile());
  }
  Station& again = started();
  EXPECT_EQ(again.form().Label5.text(), u"Lab 3");
  EXPECT_EQ(again.form().Label3.text(), u"J\u00fcrgen");
  EXPECT_EQ(again.form().Panel1.bounds().width, 199);  // used unchanged
  EXPECT_EQ(again.form().AdvStringGrid3.colWidth(16), 77);
  const forms::Bounds panel = again.form().Panel1.bounds();
  // The panel is centred by integer halves: 1243 / 2 - 199 / 2 = 621 - 99 = 522.
  EXPECT_EQ(panel.left, 1243 / 2 - 199 / 2);
  // Here each spin click widens the panel by one: down 199 to 200, then up 200 to 201, the width
  // saved at close.
  again.SpinButton1DownClick();
  EXPECT_EQ(again.form().Panel1.bounds().width, 200);
  again.SpinButton1UpClick();
  again.form().AdvStringGrid1.setColWidth(2, 55);
  again.Close();

  TVyr4xIni saved(utf2uni(iniFile().string()));
  EXPECT_EQ(saved.ReadInteger(u"Checkin", u"Width", 0), 201);
  EXPECT_EQ(saved.ReadInteger(u"Grid1", u"column_w2", 0), 55);
  EXPECT_EQ(saved.ReadInteger(u"Grid1", u"Version", 0), 1);
  EXPECT_EQ(saved.ReadUnicodeString(u"Global", u"User", u""), u"J\u00fcrgen");
  // A key the station never writes, such as the raw password, survives the rewrite at close.
  EXPECT_EQ(saved.ReadRawString(u"Database", u"Password", ""), "pw");  // kept
  EXPECT_EQ(saved.ReadInteger(u"Main", u"Width", 0), 1243);            // window placement
  struct stat info {};
  ASSERT_EQ(::stat(iniFile().c_str(), &info), 0);
  // The saved file is readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(StationTest, UserDialogTakesAValidChangedName) {
  Station& s = make();
  // FormActivate on a station that has not started opens the user dialog with the current name
  // "---" selected.
  s.FormActivate();
  ASSERT_TRUE(s.VyrValue.visible());  // shown once at start
  EXPECT_TRUE(s.form().Panel1.visible());
  EXPECT_EQ(s.VyrValue.LabeledEdit1.text(), u"---");
  typeText(s, u"Anna");  // replaces the selected name
  s.keyboard().type(forms::enterKey());
  EXPECT_FALSE(s.VyrValue.visible());
  EXPECT_EQ(s.userName, u"Anna");
  EXPECT_EQ(s.form().Label3.text(), u"Anna");

  struct Case {
    std::u16string typed;
    forms::KeyEvent end;
    std::u16string name;
  };
  const Case cases[] = {
      {u"Bob", forms::escapeKey(), u"Anna"},     // cancelled
      {u"Bob;x=1", forms::enterKey(), u"Anna"},  // would inject a pair: refused
      {u"Bob", forms::enterKey(), u"Bob"},
  };
  for (const auto& c : cases) {
    // Each case reopens the dialog. The name changes only on Enter with a name free of ';' and '='
    // pairs, so only the last case turns "Anna" into "Bob".
    s.Button3Click();
    typeText(s, c.typed);
    s.keyboard().type(c.end);
    EXPECT_EQ(s.userName, c.name);
  }
}

TEST_F(StationTest, OptionsNeedTheOptionsRightAndRefuseSeparators) {
  Station& s = started();
  // Without the options right, the symbol stays hidden and a click on it opens nothing.
  EXPECT_FALSE(s.form().Image5.visible());
  s.Image5Click();
  EXPECT_FALSE(s.ScanOpt.visible());  // no login with bit 7 yet

  s.rights = TMain::kRightOptions;
  s.Image5Click();
  ASSERT_TRUE(s.ScanOpt.visible());
  EXPECT_EQ(s.ScanOpt.GetCarrierPrefix(), u"STS");
  s.ScanOpt.SetLocation(u"Ward 7");
  s.ScanOpt.SetCarrierPrefix(u"CAR");
  s.ScanOpt.Image1Click();  // the close symbol is Cancel
  // Cancel gives result 2. The prefix set in the dialog is not applied, so the station keeps
  // "STS".
  EXPECT_EQ(s.ScanOpt.GetResult(), 2);
  EXPECT_EQ(s.carrierPrefix, u"STS");

  s.Image5Click();
  // A prefix containing ';' is refused even on OK, and the old prefix stays.
  s.ScanOpt.SetCarrierPrefix(u"C;AR");
  s.ScanOpt.Button1Click();
  EXPECT_EQ(s.carrierPrefix, u"STS");

  s.Image5Click();
  s.ScanOpt.SetLocation(u"Ward 7");
  s.ScanOpt.SetContentPrefix(u"CNT");
  // OK applies both the content prefix and the location, which shows at once in Label5.
  s.ScanOpt.Button1Click();
  EXPECT_EQ(s.contentPrefix, u"CNT");
  EXPECT_EQ(s.form().Label5.text(), u"Ward 7");
}

TEST_F(StationTest, ValueDialogKeysColourAndMessageForm) {
  TVyrValue dialog;
  int done = 0;
  dialog.SetColor(0x112233);
  // With all three button texts empty, Button1 stays hidden.
  dialog.Show(u"Name", u"", u"", u"", u"x", [&] { ++done; });
  EXPECT_EQ(dialog.color(), 0x112233u);
  EXPECT_FALSE(dialog.Button1.visible());
  char16_t escape = u'\x1b';
  dialog.FormKeyPress(escape);
  EXPECT_EQ(dialog.GetResult(), 3);  // right button hidden, Escape still gives 3
  EXPECT_EQ(done, 1);

  // An empty title turns the dialog into a message form: the edit is hidden, Label1 carries the
  // text, and only Button1 shows.
  dialog.Show(u"", u"OK", u"", u"", u"Saved.", [&] { ++done; });
  EXPECT_EQ(dialog.color(), TVyrValue::kGreen);  // the colour lasted one showing
  EXPECT_FALSE(dialog.LabeledEdit1.visible());
  EXPECT_TRUE(dialog.Label1.visible());
  EXPECT_EQ(dialog.Label1.text(), u"Saved.");
  EXPECT_TRUE(dialog.Button1.visible());
  EXPECT_FALSE(dialog.Button3.visible());
  dialog.typeKey(forms::enterKey());
  EXPECT_EQ(dialog.GetResult(), 1);
  EXPECT_EQ(done, 2);

  dialog.Show(u"Name", u"", u"", u"", u"x", [&] { ++done; });  // enter with the left hidden
  // Enter still gives result 1 although no left button is shown.
  dialog.typeKey(forms::enterKey());
  EXPECT_EQ(dialog.GetResult(), 1);

  // autoPress makes Timer1 press button 2 and switch itself off. done reaches 4 because each of
  // the four showings called its callback once.
  dialog.autoPress = 2;
  dialog.Show(u"Name", u"A", u"B", u"C", u"x", [&] { ++done; });
  dialog.Timer1.fire();
  EXPECT_EQ(dialog.GetResult(), 2);
  EXPECT_FALSE(dialog.Timer1.enabled());
  EXPECT_EQ(done, 4);
}

TEST_F(StationTest, TheUserDialogStaysInFrontCentredOverTheMainWindow) {
  Station& s = make();
  s.FormActivate();  // the user dialog is open
  ASSERT_TRUE(s.VyrValue.visible());
  const forms::Bounds main = s.form().bounds();
  const forms::Bounds shown = s.VyrValue.bounds();
  // The dialog is 538 by 96 and is placed at the main window's offset plus half the spare width
  // and height.
  EXPECT_EQ(shown.left, main.left + (main.width - 538) / 2);
  EXPECT_EQ(shown.top, main.top + (main.height - 96) / 2);
  EXPECT_TRUE(s.VyrValue.stayOnTop());
  const auto asked = s.VyrValue.frontRequests();
  // While visible, each Timer2 tick asks once to bring the dialog forward.
  s.VyrValue.Timer2.fire();
  EXPECT_EQ(s.VyrValue.frontRequests(), asked + 1);
  s.keyboard().type(forms::escapeKey());
  s.VyrValue.Timer2.fire();  // hidden: nothing to bring forward
  EXPECT_EQ(s.VyrValue.frontRequests(), asked + 1);
}

TEST_F(StationTest, EnteringASymbolGivesBackTheDefaultCursor) {
  Station& s = make();
  struct Case {
    forms::Form& window;
    forms::Image& symbol;
  };
  const Case cases[] = {
      {s.form(), s.form().Image1}, {s.form(), s.form().Image5}, {s.ScanOpt, s.ScanOpt.Image1}};
  for (const Case& c : cases) {
    c.symbol.setVisible(true);
    c.window.mouseMove(nullptr, false, 2, 100);  // at the left edge of the borderless window
    ASSERT_EQ(c.window.cursor(), forms::Cursor::kSizeWE);
    // Entering a symbol resets the size cursor to default and makes the symbol opaque. Leaving
    // keeps the default cursor and makes it transparent again, for all three symbols.
    c.symbol.mouseEnter();
    EXPECT_EQ(c.window.cursor(), forms::Cursor::kDefault) << c.symbol.name();
    EXPECT_FALSE(c.symbol.transparent());
    c.symbol.mouseLeave();
    EXPECT_EQ(c.window.cursor(), forms::Cursor::kDefault);
    EXPECT_TRUE(c.symbol.transparent());
  }
}

TEST_F(StationTest, ClosingUnderAnOpenDialogEndsItWithoutItsCaller) {
  Station& s = make();
  s.FormActivate();  // the user dialog is open; the rest of the start-up waits for it
  ASSERT_TRUE(s.VyrValue.visible());
  s.form().requestClose();  // a signal
  s.form().requestClose();
  // Two close requests still quit only once, and the open dialog is hidden.
  EXPECT_EQ(quits_, 1);
  EXPECT_FALSE(s.VyrValue.visible());
  EXPECT_TRUE(s.closing);
  s.keyboard().type(forms::enterKey());  // the dialog's caller never goes on
  // The user name stays "---" because the dialog's caller never took the typed answer.
  EXPECT_EQ(s.form().Label3.text(), u"---");
}

TEST_F(StationTest, WithoutTheMainProgramTheStationClosesWithinSevenTicks) {
  Station& s = started();
  // While the main program is listed, six ticks neither quit nor fill Label14.
  for (int tick = 0; tick < 6; ++tick) s.form().Timer1.fire();
  EXPECT_EQ(quits_, 0);
  EXPECT_EQ(s.form().Label14.text(), u"---");
  // Emptying the fake process list removes the main program. Within seven ticks the station quits,
  // writes its file, unchecks RadioButton1 and turns red.
  processes_.entries.clear();
  for (int tick = 0; tick < 7 && quits_ == 0; ++tick) s.form().Timer1.fire();
  EXPECT_EQ(quits_, 1);
  EXPECT_TRUE(std::filesystem::exists(iniFile()));
  EXPECT_FALSE(s.form().RadioButton1.checked());
  EXPECT_EQ(s.form().color(), TMainForm::kLinkDownRed);
}

// A never-linked state connects every 11th second. States 1 and 2 also end the link at second 31.
// State 3 at second 10 restarts the count, so the next connect falls at 10 + 11 = 21.
TEST(LinkKeeping, ConnectsEvery11thSecondAndEndsAStuckLink) {
  struct Case {
    const char* name;
    std::vector<int> states;       // one link state per second
    std::vector<int> connects;     // seconds (from 1) with a connect
    std::vector<int> disconnects;  // seconds with a disconnect
  };
  const auto repeat = [](int state, int n) {
    return std::vector<int>(static_cast<std::size_t>(n), state);
  };
  const Case cases[] = {
      {"never linked", repeat(0, 23), {11, 22}, {}},
      {"stuck after connect", repeat(1, 31), {11, 22}, {31}},
      {"stuck ready to send", repeat(2, 31), {11, 22}, {31}},
      {"identified resets",
       [&] {
         // Seconds 1 to 9 are unlinked, second 10 is identified, and seconds 11 to 21 are
         // unlinked: 21 seconds in all.
         auto s = repeat(0, 9);
         s.push_back(3);
         auto more = repeat(0, 11);
         s.insert(s.end(), more.begin(), more.end());
         return s;
       }(),
       {21},
       {}},
  };
  for (const auto& c : cases) {
    // Both counters start at zero for each case, so counts never carry from one case into the
    // next.
    int reconnect = 0;
    int stuck = 0;
    std::vector<int> connects;
    std::vector<int> disconnects;
    for (std::size_t i = 0; i < c.states.size(); ++i) {
      const LinkSteps steps = keepLinkStep(c.states[i], reconnect, stuck);
      // Seconds are counted from 1, so index i is second i + 1.
      if (steps.connect) connects.push_back(static_cast<int>(i) + 1);
      if (steps.disconnect) disconnects.push_back(static_cast<int>(i) + 1);
    }
    EXPECT_EQ(connects, c.connects) << c.name;
    EXPECT_EQ(disconnects, c.disconnects) << c.name;
  }
}

}  // namespace
}  // namespace vyr4::test
