// A seeded simulation of the scan station against the real MariaDB server behind the fault
// relay. Each seed draws operator steps on both tabs (scans, check-ins, check-outs, cancels,
// close and restart) and faults at the next statement that writes (an answer lost, the read-back
// impossible, a COMMIT held past the time-out, the link cut, the server killed, the station
// killed while its COMMIT is held), and after every
// step checks that the station told the operator and the scan host nothing the table does not
// hold: "saved" and a report only for what is stored, "not saved" only for what is not, a
// change whose outcome is not known yet locked until the station learns it, a check-out scan
// that matched nothing said so, a check-out scan not applied listed. At the end the faults are healed and the operator saves what is left: then every stored
// change must have been reported and every check-out scan applied.
//
// Without VYR4_SIMULATION the seeds of simulation_seeds.txt run (CI, a test per line); with it,
// the options it holds (scripts/simulate-scan-station passes them). A failing seed prints the
// line that runs it alone, its steps, and which known kind of fault it shows
// ("SIMULATION-FAILURE ...").
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "lib/lang/language_files.h"
#include "process_station.h"
#include "scanapp/main/pending_checkin.h"
#include "tests/fixtures/no_disk_space.h"
#include "tests/fixtures/obey_permissions.h"
#include "relay_station_env.h"
#include "simulation_options.h"

namespace vyr4::test {
namespace {

// splitmix64: the same draws for a seed everywhere.
class Draws {
 public:
  // Seeds next to each other start far apart in the sequence.
  explicit Draws(std::uint64_t seed) : state_(mix(seed ^ 0x5DEECE66DULL)) {}
  std::uint64_t next() { return mix(state_ += 0x9E3779B97F4A7C15ULL); }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  bool percent(int p) { return below(100) < p; }

 private:
  static std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  std::uint64_t state_;
};

// kStationKilled: the station ends as by a kill while its COMMIT is held past the time-out.
enum class Fault { kNone, kLost, kUnreadable, kHeld, kCut, kKill, kStationKilled, kStatementLost };

// A COMMIT delivered this long after it was sent comes after the station's read time-out.
constexpr auto kHeldCommit = std::chrono::seconds(13);

// What the checks found wrong: the rule broken, in words, and the kind of fault it shows.
struct Violation {
  std::string kind;  // the known kind of fault it shows, see classify()
  std::string what;
};

// One row of the table as the checks read it.
struct Row {
  std::string content;
  long carrier = 0;
  std::string completed;  // CheckinComplete
  int count = 0;          // ContentCnt
  int state = 0;
};

class StationSimulationTest : public RelayStationTest {
 protected:
  // One line of options, as simulation_seeds.txt and VYR4_SIMULATION hold them.
  void runLine(const std::string& line) {
    std::string error;
    const auto options = parseSimulationOptions(line, &error);
    ASSERT_TRUE(options.has_value()) << error;
    runAll(*options);
  }
  void runAll(const SimulationOptions& options) {
    for (std::uint64_t seed : options.seeds) {
      runSeed(options, seed);
      if (HasFatalFailure()) return;
    }
  }

 private:
  // --- one seed ---
  void runSeed(const SimulationOptions& options, std::uint64_t seed) {
    options_ = &options;
    draws_ = Draws(seed);
    closeDraws_ = Draws(~seed);
    model_ = Model{};
    relay_->disarm();
    relay_->setMode(Mode::kPass);
    ASSERT_TRUE(server_->running() || server_->start()) << server_->error();
    // A seed starts on an empty table and a data folder that holds only the station's settings:
    // nothing a station of the seed before noted.
    closeStation();
    if (HasFatalFailure()) return;
    for (const auto& entry : std::filesystem::directory_iterator(data_)) {
      if (entry.path().filename() != iniFile().filename()) std::filesystem::remove_all(entry.path());
    }
    ASSERT_TRUE(server_->rootQuery("TRUNCATE vyr4mdb.carriercontent")) << server_->error();
    site_ = siteTable();
    const std::string& site = site_;
    if (HasFatalFailure()) return;
    startStation();
    if (HasFatalFailure()) return;
    reportsChecked_ = reports().size();
    model_.reportsAtStart = reportsChecked_;
    std::string steps = site.empty() ? "" : "  table: " + site + "\n";
    std::optional<Violation> found;
    for (int step = 1; step <= options.steps && !found; ++step) {
      const std::string done = drawStep();
      steps += "  " + std::to_string(step) + ": " + done + saidText() + "\n";
      if (HasFatalFailure()) return;
      found = checkStep();
    }
    if (!found) {
      steps += "  end: " + heal() + "\n";
      if (HasFatalFailure()) return;
      found = checkStep();
      if (!found) found = checkEnd();
    }
    const char* trace = std::getenv("VYR4_SIMULATION_TRACE");
    if (!found && trace != nullptr && *trace != '\0') {
      std::printf("seed %llu holds:\n%s", static_cast<unsigned long long>(seed), steps.c_str());
    }
    if (found) {
      ADD_FAILURE() << "SIMULATION-FAILURE seed=" << seed << " kind=" << found->kind << ": "
                    << found->what << "\nreplay: scripts/simulate-scan-station "
                    << options.commandLine(seed) << "\nsteps:\n"
                    << steps;
    }
  }

  // --- drawing and running the steps ---
  struct Choice {
    int weight;
    std::function<std::string()> run;
  };

  std::string drawStep() {
    said_.clear();
    // Every step a second later: each check-in has its own completion time.
    clock_.advanceMs(1000);
    model_.step = {};
    std::vector<Choice> choices;
    const bool tabs = options_->has(Story::kTabs);
    // Without "tabs", the check-out tab is used only while no check-in has contents, and the
    // check-in tab starts again with a carrier scan after it.
    const bool checkinOpen = station().contentCount > 0;
    if (options_->has(Story::kCheckin)) {
      choices.push_back({2, [this] { return checkinScan(carrierCode()); }});
      if (tabs || !model_.needCarrier) {
        choices.push_back({5, [this] { return checkinScan(newContent()); }});
        choices.push_back({1, [this] { return checkinScan(u"BAG" + digit()); }});
        choices.push_back(
            {3, [this] { return writing([this] { return checkinScan(u"Checkin!"); }); }});
      }
    }
    if (options_->has(Story::kCancel)) {
      choices.push_back({1, [this] { return cancel(true); }});
      choices.push_back({1, [this] { return cancel(false); }});
      if (!model_.cancelled.empty() && (tabs || !model_.needCarrier)) {
        choices.push_back({3, [this] {
          return checkinScan(model_.cancelled[draws_.below(
              static_cast<int>(model_.cancelled.size()))]);
        }});
      }
    }
    if (options_->has(Story::kCheckout) && (tabs || !checkinOpen)) checkoutChoices(&choices);
    if (options_->has(Story::kRestart)) choices.push_back({1, [this] { return restart(); }});
    if (options_->has(Story::kProcess) && !unsure() && !checkoutOpen() &&
        station().contentCount <= 0) {
      choices.push_back({2, [this] { return processRun(); }});
    }
    if (options_->has(Story::kSameCarrier) && station().contentCount > 0 && !unsure() &&
        !station().databaseWaiting()) {
      choices.push_back({2, [this] { return otherStationCheckin(); }});
    }
    choices.push_back({2, [this] { return wait(1 + draws_.below(6)); }});
    if (choices.empty()) return "nothing to draw";
    int total = 0;
    for (const Choice& c : choices) total += c.weight;
    int pick = draws_.below(total);
    for (const Choice& c : choices) {
      if ((pick -= c.weight) < 0) return c.run();
    }
    return "";
  }

  // Scans of contents and carriers with open rows, confirm all; with "unmatched" also scans
  // that match no open row (unknown codes, carriers without open rows, contents done).
  void checkoutChoices(std::vector<Choice>* choices) {
    std::vector<std::u16string> contents;
    std::vector<std::u16string> carriers;
    for (const Row& row : table()) {
      if ((row.state & 8) != 0) continue;
      contents.push_back(utf2uni(row.content));
      char hex[24];
      std::snprintf(hex, sizeof hex, "STS%lX", static_cast<unsigned long>(row.carrier));
      carriers.push_back(utf2uni(hex));
    }
    if (options_->has(Story::kUnmatched)) {
      contents.insert(contents.end(), model_.listed.begin(), model_.listed.end());
      for (int k = 1; k <= 4; ++k) carriers.push_back(u"STS" + utf2uni(std::to_string(k)));
      choices->push_back({1, [this] {
        return checkoutScan(u"U" + utf2uni(std::to_string(++model_.unknown)), "");
      }});
    }
    const auto scanOneOf = [this](std::vector<std::u16string> codes) {
      return [this, codes] {
        const std::u16string code = codes[draws_.below(static_cast<int>(codes.size()))];
        const std::string before = stateOf(uni2utf(code));  // before any fault
        return writing([this, code, before] { return checkoutScan(code, before); });
      };
    };
    if (!contents.empty()) choices->push_back({4, scanOneOf(contents)});
    if (!carriers.empty()) choices->push_back({2, scanOneOf(carriers)});
    if (!contents.empty()) {
      choices->push_back({1, [this] { return writing([this] { return confirmAll(); }); }});
    }
  }

  std::u16string digit() { return utf2uni(std::to_string(1 + draws_.below(4))); }
  std::u16string carrierCode() { return u"STS" + digit(); }
  std::u16string newContent() { return u"C" + utf2uni(std::to_string(++model_.contents)); }

  // The station has shown the step's outcome; or, when the step closes it while its save
  // waits, it was closed then and started again.
  void answered() {
    if (model_.killWhileWaiting) {
      model_.killWhileWaiting = false;
      model_.closeWhileWaiting = false;
      // Killed once its COMMIT is held, or once answered when the step came to none.
      ASSERT_TRUE(pumpUntil(loop_, [&] {
        return relay_->commitsHeld() > model_.commitsBefore || !station().databaseWaiting();
      }));
      if (station().databaseWaiting()) model_.restartedUnsure = true;
      restartStation(true);
      followRestoredCheckin();
      return;
    }
    if (!model_.closeWhileWaiting) {
      settle();
      return;
    }
    model_.closeWhileWaiting = false;
    if (station().databaseWaiting()) model_.restartedUnsure = true;
    restartStation();
    followRestoredCheckin();
  }

  void onTab(int tab) {
    if (station().form().PageControl1.activeSheet() == tab) return;
    station().form().PageControl1.selectTab(tab);
    settle();
  }

  std::string checkinScan(const std::u16string& code) {
    onTab(TMainForm::kCheckinTab);
    const int before = station().contentCount;
    const std::vector<std::u16string> listed = checkinList();
    const bool locked = unsure() && code != u"Checkin!";
    const std::size_t saved = savedLines();
    typeScan(station(), code);
    answered();
    if (code == u"Checkin!" && said(TMain::kCheckinFailedText)) {
      // Not saved: the list stays, and nothing of it vanishes (a close keeps it too).
      for (const std::u16string& c : listed) model_.mustRemain.push_back(uni2utf(c));
    }
    if (locked && checkinList() != listed) model_.step.changedWhileUnknown = true;
    if (savedLines() > saved) {
      model_.saidSaved.insert(listed.begin(), listed.end());
      // Saved: scanning these again is the operator's choice, no longer a rescan of what was
      // cancelled.
      for (const auto& c : listed) std::erase(model_.cancelled, c);
    }
    if (code.rfind(u"STS", 0) == 0 && station().form().Label8.text() != u"---" &&
        station().contentCount == 0) {
      model_.checkinCarrier = std::stol(uni2utf(code.substr(3)), nullptr, 16);
      model_.needCarrier = false;
    } else if (code.rfind(u"C", 0) == 0 && station().contentCount > before) {
      // Under the carrier the tab shows (lines of the last run may have started a check-in).
      const std::u16string shown = station().form().Label8.text();
      if (shown != u"---") model_.checkinCarrier = std::stol(uni2utf(shown), nullptr, 16);
      model_.carrierOf[uni2utf(code)] = model_.checkinCarrier;
      if (std::find(model_.listed.begin(), model_.listed.end(), code) == model_.listed.end())
        model_.listed.push_back(code);
    }
    return "check-in tab: scan " + uni2utf(code);
  }

  // `before`: the State of the scanned content's row before the step ("" when none).
  std::string checkoutScan(const std::u16string& code, const std::string& before) {
    onTab(TMainForm::kCheckoutTab);
    model_.needCarrier = true;
    typeScan(station(), code);
    answered();
    model_.step.checkoutScan = uni2utf(code);
    model_.step.checkoutStep = true;
    model_.step.stateBefore = before;
    if (before == "0" || before == "1") model_.scannedOut.push_back(uni2utf(code));
    return "check-out tab: scan " + uni2utf(code);
  }

  std::string confirmAll() {
    onTab(TMainForm::kCheckoutTab);
    model_.needCarrier = true;
    station().form().Button5.click();
    answered();
    model_.step.checkoutStep = true;
    return "check-out tab: confirm all";
  }

  std::string cancel(bool all) {
    onTab(TMainForm::kCheckinTab);
    const std::vector<std::u16string> listed = checkinList();
    const bool locked = unsure();
    (all ? station().form().Button2 : station().form().Button4).click();
    settle();
    if (locked && checkinList() != listed) model_.step.changedWhileUnknown = true;
    // Refused while the check-in's outcome is unknown: only what left the list was cancelled
    // (lines of the last run that waited for it may be listed in its place).
    const std::vector<std::u16string> after = checkinList();
    for (const std::u16string& c : listed) {
      if (!c.empty() && std::find(after.begin(), after.end(), c) == after.end())
        model_.cancelled.push_back(c);
    }
    return all ? "check-in tab: cancel all" : "check-in tab: cancel last scan";
  }

  // The operator waits: seconds of the window's timer, with what they start.
  std::string wait(int seconds) {
    for (int k = 0; k < seconds; ++k) second();
    return "wait " + std::to_string(seconds) + " s";
  }
  void second() {
    clock_.advanceMs(1000);
    station().form().Timer1.fire();
    settle();
  }

  std::string restart() {
    if (unsure() || station().databaseWaiting()) model_.restartedUnsure = true;
    if (options_->has(Story::kFolder) && draws_.percent(30)) {
      closeStation();
      if (HasFatalFailure()) return "";
      const std::string damaged = damageANote();
      startStation();
      if (HasFatalFailure()) return "";
      if (!damaged.empty()) {
        checkSetAside(damaged);
        model_.needCarrier = true;
        model_.checkinCarrier = -1;
        return "close, damage " + damaged + " and restart";
      }
      model_.needCarrier = true;
      model_.checkinCarrier = -1;
      return "close and restart";
    }
    if (options_->has(Story::kFolder) && station().contentCount > 0 && !unsure() &&
        !station().databaseWaiting() && closeDraws_.percent(40))
      return closeOnARefusingFolder();
    restartStation();
    followRestoredCheckin();
    return "close and restart";
  }

  // The data folder refuses the notes (full or read-only) from a scan on until the station has
  // closed: the check-in on the tab, with that scan, is on file nowhere. Each of its contents is
  // then stored (a check-in the operator asked to save is saved once more at the close), listed
  // by the next start (an older note held it), or named with the folder in a line of the close.
  // Drawn from a stream of its own, so a seed keeps its other draws.
  std::string closeOnARefusingFolder() {
    const bool readOnly = closeDraws_.percent(50);
    std::optional<NoDiskSpace> full;
    std::optional<ObeyPermissions> obey;
    if (readOnly) {
      std::filesystem::permissions(data_, std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_exec);
      obey.emplace();
    } else {
      full.emplace();
    }
    std::string done = checkinScan(newContent());
    const std::vector<std::u16string> tab = checkinList();
    const std::size_t from = said_.size();
    closeStation();
    obey.reset();
    full.reset();
    std::filesystem::permissions(data_, std::filesystem::perms::owner_all);
    if (HasFatalFailure()) return "";
    const std::vector<std::u16string> closing(said_.begin() + static_cast<std::ptrdiff_t>(from),
                                              said_.end());
    startStation();
    if (HasFatalFailure()) return "";
    followRestoredCheckin();
    if (std::any_of(closing.begin(), closing.end(),
                    [](const auto& line) { return line.rfind(u"Check-in saved", 0) == 0; })) {
      model_.saidSaved.insert(tab.begin(), tab.end());
      for (const auto& c : tab) std::erase(model_.cancelled, c);
    }
    const std::vector<Row> rows = table();
    const std::vector<std::u16string> listed = checkinList();
    const std::string folder = data_.string();
    for (const std::u16string& code : tab) {
      const std::string c = uni2utf(code);
      if (std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return r.content == c; }) ||
          std::find(listed.begin(), listed.end(), code) != listed.end())
        continue;
      const bool told = std::any_of(closing.begin(), closing.end(), [&](const auto& line) {
        const std::string text = uni2utf(line) + " ";
        return text.find(folder) != std::string::npos && text.find(" " + c + " ") != std::string::npos;
      });
      if (!told) {
        model_.step.closeLost = c;
        break;
      }
      std::erase(model_.mustRemain, c);  // shown not saved
    }
    return done + ", close on a " + (readOnly ? "read-only" : "full") + " data folder and restart";
  }

  // The check-in on the tab outlives the station: a start lists it under its carrier.
  void followRestoredCheckin() {
    const std::u16string shown = station().form().Label8.text();
    model_.needCarrier = shown == u"---";
    model_.checkinCarrier = model_.needCarrier ? -1 : std::stol(uni2utf(shown), nullptr, 16);
  }

  // A step that writes, with a fault drawn at its first COMMIT (or the one after).
  std::string writing(const std::function<std::string()>& run) {
    std::vector<Fault> faults;
    const std::pair<Story, Fault> kinds[] = {{Story::kLost, Fault::kLost},
                                             {Story::kUnreadable, Fault::kUnreadable},
                                             {Story::kHeld, Fault::kHeld},
                                             {Story::kCut, Fault::kCut},
                                             {Story::kKill, Fault::kKill},
                                             {Story::kKill, Fault::kStationKilled},
                                             {Story::kStatement, Fault::kStatementLost}};
    for (const auto& [story, fault] : kinds) {
      if (options_->has(story)) faults.push_back(fault);
    }
    Fault fault = Fault::kNone;
    if (!faults.empty() && draws_.percent(25))
      fault = faults[draws_.below(static_cast<int>(faults.size()))];
    const int skip = draws_.below(2);
    std::string told;
    std::string closed;
    if (options_->has(Story::kCloseWaiting) && draws_.percent(20)) {
      model_.closeWhileWaiting = true;
      closed = " [closed and started again while it waits]";
    }
    const int holding = relay_->commitsHeld();
    switch (fault) {
      case Fault::kNone: break;
      case Fault::kLost:
        relay_->dropNextCommitAnswer(Mode::kPass, skip);
        told = " [answer of COMMIT " + std::to_string(skip + 1) + " lost]";
        break;
      case Fault::kUnreadable:
        relay_->dropNextCommitAnswer(Mode::kCut, skip);
        told = " [answer of COMMIT " + std::to_string(skip + 1) + " lost, read-back impossible]";
        break;
      case Fault::kHeld:
        relay_->holdNextCommit(kHeldCommit);
        told = " [COMMIT held past the time-out]";
        break;
      case Fault::kCut:
        relay_->setMode(Mode::kCut);
        told = " [link cut]";
        break;
      case Fault::kKill:
        server_->kill();
        told = " [server killed]";
        break;
      case Fault::kStatementLost: {
        const int at = draws_.below(8);
        relay_->dropAnswerAt(at);
        told = " [answer of statement " + std::to_string(at + 1) + " lost]";
        break;
      }
      case Fault::kStationKilled:
        relay_->holdNextCommit(kHeldCommit);
        model_.killWhileWaiting = true;
        model_.commitsBefore = holding;
        told = " [station killed while its COMMIT is held]";
        break;
    }
    // The data folder full or read-only while the step writes: the station goes on.
    std::optional<NoDiskSpace> full;
    std::optional<ObeyPermissions> obey;
    const int folderFault = options_->has(Story::kFolder) && draws_.percent(20) ? 1 + draws_.below(2) : 0;
    if (folderFault == 1) {
      full.emplace();
      told += " [data folder full]";
    } else if (folderFault == 2) {
      std::filesystem::permissions(data_, std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_exec);
      obey.emplace();
      told += " [data folder read-only]";
    }
    // The hub link cut while the step writes: its report is due while the link is down. The
    // step begins once the relay has ended the link and the station has seen it end: a report
    // written into a link that the hub's side then drops unread, before anyone saw it end, has
    // no answer in the hub's protocol for a client, so no station can know it to be lost.
    const bool linkCut = options_->has(Story::kHubLink) && draws_.percent(20);
    if (linkCut) {
      const int cuts = hubRelay_->cutsApplied();
      hubRelay_->setMode(Mode::kCut);
      EXPECT_TRUE(pumpUntil(loop_, [&] {
        return hubRelay_->cutsApplied() > cuts && station().OvCon.OvConnect.Connected() != 3;
      }));
      told += " [hub link cut]";
    }
    // Killed while the data folder refuses the notes: the station cannot note how the save of
    // the check-in on its tab ended, and says so. Its next start may find that check-in under
    // save (stored and reported: reported again) or not saved (stored: found, not reported).
    const long tabCarrier = station().carrierId;
    const int tabContents = station().contentCount;
    const std::string done = run();
    if (fault == Fault::kStationKilled && folderFault != 0 && tabContents > 0) {
      ++model_.mayBeUnreported[tabCarrier][tabContents];
      ++model_.mayBeReportedTwice[tabCarrier][tabContents];
    }
    if (linkCut) hubRelay_->setMode(Mode::kPass);
    obey.reset();
    full.reset();
    if (folderFault == 2) std::filesystem::permissions(data_, std::filesystem::perms::owner_all);
    if (folderFault != 0 && fault == Fault::kNone && !model_.closeWhileWaiting && site_.empty() &&
        (said(TMain::kCheckinFailedText) || said(TMain::kCheckoutFailedText))) {
      model_.step.stoppedByFolder = true;
    }
    relay_->disarm();
    relay_->setMode(Mode::kPass);
    if (fault == Fault::kKill) {
      EXPECT_TRUE(server_->start()) << server_->error();
    }
    if (relay_->commitsHeld() > holding) {
      model_.heldSeen = true;
      model_.step.held = true;
      // The late COMMIT lands while the station goes on.
      EXPECT_TRUE(pumpUntil(loop_, [&] { return relay_->heldCommitsSettled() == relay_->commitsHeld(); }));
      settle();
    }
    if (fault != Fault::kNone) model_.step.faulted = true;
    return done + told + closed;
  }

  // --- a note damaged before a start; a second station on the folder ---
  // Damages one of the station's notes (torn, emptied, or a value out of range); its name, or
  // "" when the folder holds none. What it held is not applied: nothing of it is owed any more.
  std::string damageANote() {
    std::vector<std::filesystem::path> notes;
    for (const auto& entry : std::filesystem::directory_iterator(data_)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name.rfind("Vyr4ScanApp_", 0) == 0 && name.size() > 4 &&
          name.substr(name.size() - 4) == ".ini")
        notes.push_back(entry.path());
    }
    if (notes.empty()) return "";
    const std::filesystem::path note = notes[draws_.below(static_cast<int>(notes.size()))];
    if (note.filename() == "Vyr4ScanApp_pending.ini") excuseReportsOf(note);
    std::string bytes;
    {
      std::ifstream in(note, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    switch (draws_.below(3)) {
      case 0: bytes.resize(bytes.size() / 2); break;  // torn by a power cut
      case 1: bytes.clear(); break;                   // emptied
      default:                                        // overwritten with what no note holds
        for (char& c : bytes) c = static_cast<char>(draws_.below(256));
        break;
    }
    std::ofstream(note, std::ios::binary | std::ios::trunc) << bytes;
    const std::vector<Row> rows = table();
    const auto stored = [&](const std::string& c) {
      return std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return r.content == c; });
    };
    std::erase_if(model_.mustRemain, [&](const std::string& c) { return !stored(c); });
    std::erase_if(model_.scannedOut, [&](const std::string& c) {
      return std::any_of(rows.begin(), rows.end(),
                         [&](const Row& r) { return r.content == c && r.state <= 1; });
    });
    model_.damagedNotes.insert(note.filename().string());
    return note.filename().string();
  }
  // The check-in note about to be damaged: a check-in it holds under save may be stored, and
  // a report it holds is due; with the note gone no start learns of them, so each is owed at
  // most once (a check-in as stored: its rows among the note's contents).
  void excuseReportsOf(const std::filesystem::path& file) {
    const std::optional<PendingCheckin> note = ReadPendingCheckin(file.u16string());
    if (!note) return;
    for (const std::string& report : note->reports) {
      std::string kind;
      int n = 0;
      long carrier = 0;
      if (parseReport(report, &kind, &n, &carrier) && kind == "content")
        ++model_.mayBeUnreported[carrier][n];
    }
    if (!note->saving) return;
    int stored = 0;
    for (const Row& row : table()) {
      stored += std::any_of(note->contents.begin(), note->contents.end(),
                            [&](const PendingContent& c) { return uni2utf(c.content) == row.content; });
    }
    if (stored > 0) ++model_.mayBeUnreported[note->carrier][stored];
  }

  // The start said the damaged note, naming it, and kept it aside under another name.
  void checkSetAside(const std::string& name) {
    const bool told = std::any_of(said_.begin(), said_.end(), [&](const std::u16string& line) {
      return uni2utf(line).find(name) != std::string::npos;
    });
    bool keptAside = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_)) {
      keptAside |= entry.path() != data_ / name &&
                   entry.path().filename().string().find(name.substr(0, name.size() - 4)) !=
                       std::string::npos;
    }
    if (!told) model_.step.damagedNote = name + " damaged, and the start said nothing naming it";
    else if (!keptAside) model_.step.damagedNote = name + " damaged, and not kept aside";
  }

  // A second station on the data folder of the running one (`first`) stops at start with exit 1
  // and names it, and changes nothing in the folder. The running one is stopped meanwhile
  // (SIGSTOP, its lock stays held): it writes its own log and notes at any time, and what it
  // writes is not the second's doing.
  std::string secondStation(pid_t first) {
    EXPECT_EQ(::kill(first, SIGSTOP), 0);
    struct Resume {
      pid_t pid;
      ~Resume() { ::kill(pid, SIGCONT); }
    } resume{first};
    const auto files = folderBytes();
    ScanAppProcess second(std::string(VYR4_BINARY_DIR) + "/scanapp/app/Vyr4ScanApp", dir_ / "pub",
                          {"127.0.0.1", std::to_string(hub_.port()), "0", "0", "0"},
                          dir_ / "second.out");
    std::optional<int> status;
    pumpUntil(loop_, [&] { return (status = second.exitStatus(0ms)).has_value(); });
    if (!status) {
      // Still running after the deadline: it did not stop.
      second.kill();
      model_.step.secondStation = "a second station on the folder kept running";
    } else if (*status != 1) {
      model_.step.secondStation = "a second station ended with " + std::to_string(*status);
    } else if (second.output().find(std::to_string(first)) == std::string::npos) {
      model_.step.secondStation = "a second station did not name the running one: " + second.output();
    } else if (const std::string changed = changedFiles(files, folderBytes()); !changed.empty()) {
      model_.step.secondStation = "a second station changed the data folder:" + changed;
    }
    return ", a second station started on the folder";
  }
  // The names of the files that differ between two readings of the folder, each after a blank.
  static std::string changedFiles(const std::map<std::string, std::string>& before,
                                  const std::map<std::string, std::string>& after) {
    std::set<std::string> names;
    for (const auto& [name, bytes] : before) {
      const auto it = after.find(name);
      if (it == after.end() || it->second != bytes) names.insert(name);
    }
    for (const auto& [name, bytes] : after) {
      if (!before.contains(name)) names.insert(name);
    }
    std::string out;
    for (const std::string& name : names)
      out += " " + std::filesystem::path(name).filename().string();
    return out;
  }
  std::map<std::string, std::string> folderBytes() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_)) {
      if (!entry.is_regular_file()) continue;
      if (entry.path().filename().string().rfind("Vyr4ScanApp", 0) != 0) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      out[entry.path().string()].assign(std::istreambuf_iterator<char>(in), {});
    }
    return out;
  }

  // --- the station as a process, ended by SIGKILL at a drawn point ---
  // Where the kill falls: at once after the last scan (before or after the note, as it falls),
  // once the COMMIT is held (between note and COMMIT), once the table holds the step (between
  // the answer and the report), once more scans queue behind a held save; or no kill: the
  // station answers and is closed.
  enum class KillAt { kAtOnce, kCommitHeld, kStored, kQueued, kClosed };
  static const char* killName(KillAt at) {
    switch (at) {
      case KillAt::kAtOnce: return "killed at once";
      case KillAt::kCommitHeld: return "killed with its COMMIT held";
      case KillAt::kStored: return "killed once the table holds it";
      case KillAt::kQueued: return "killed with scans queued behind its held save";
      case KillAt::kClosed: return "answered and closed";
    }
    return "";
  }

  std::string processRun() {
    processCheckin_ = {};
    std::vector<std::string> open;
    for (const Row& row : table()) {
      if (row.state == 0 || row.state == 1) open.push_back(row.content);
    }
    const bool checkout = options_->has(Story::kCheckout) && !open.empty() &&
                          (!options_->has(Story::kCheckin) || draws_.percent(40));
    if (!checkout && !options_->has(Story::kCheckin)) return wait(1);
    const KillAt at = static_cast<KillAt>(draws_.below(5));
    // A late COMMIT lands before the next start, or after it (while the start ends the old
    // session, or later).
    const bool landsAfterStart = draws_.percent(50);
    const int holding = relay_->commitsHeld();
    if (at == KillAt::kCommitHeld || at == KillAt::kQueued) relay_->holdNextCommit();
    closeStation();
    if (HasFatalFailure()) return "";
    if (!kelvo_) kelvo_ = std::make_unique<KelvoStandIn>(dir_ / "kelvo");
    if (!users_) {
      users_ = std::make_unique<HubPeer>(loop_, 20);
      EXPECT_TRUE(users_->connect(loop_, hub_.port()));
    }
    // The check-in the process finds on file: listed on its tab before its own scans.
    const std::optional<PendingCheckin> noted =
        ReadPendingCheckin((data_ / "Vyr4ScanApp_pending.ini").u16string());
    inASecondOfItsOwn();
    ProcessStation process({loop_, scanHost_, *users_, hub_.port(), relay_->port()},
                           dir_ / "pub", dir_ / ("station" + std::to_string(++model_.processes) + ".out"),
                           checkout ? ProcessStation::Mode::kCheckout : ProcessStation::Mode::kCheckin);
    std::string error;
    if (!process.start(&error)) {
      ADD_FAILURE() << error;
      return "";
    }
    std::string second;
    if (options_->has(Story::kSecond) && draws_.percent(40)) second = secondStation(process.pid());
    std::string done = checkout ? processCheckout(process, open, at) : processCheckin(process, at);
    processEnded();
    done += second;
    done += std::string(" [") + killName(at) + "]";
    if (!landsAfterStart) relay_->releaseHeldCommit();
    relay_->disarm();
    const std::vector<std::string> lines = process.lines();
    bool savedSaid = false;
    bool partlySaved = false;
    for (const std::string& line : lines) {
      savedSaid |= line.rfind("Check-in saved", 0) == 0;
      partlySaved |= line.rfind("Check-in partly saved", 0) == 0;
      model_.savedSaid += line.rfind("Check-in saved", 0) == 0 ? 1 : 0;
      if (line != uni2utf(TMain::kCheckinFailedText)) continue;
      // Said of its own check-in, or of the one it found on file while nothing of that was
      // saved before.
      auto& notSaved = model_.step.processNotSaved;
      notSaved.insert(notSaved.end(), processCheckin_.second.begin(), processCheckin_.second.end());
      if (noted && !savedSaid && !partlySaved) {
        for (const PendingContent& c : noted->contents) notSaved.push_back(uni2utf(c.content));
      }
    }
    if (!checkout) mayGoUnreported(savedSaid);
    if (!checkout && savedSaid) {
      for (const std::string& c : processCheckin_.second) model_.saidSaved.insert(utf2uni(c));
    }
    startStation();
    if (HasFatalFailure()) return "";
    if (landsAfterStart) {
      relay_->releaseHeldCommit();
      done += " [late COMMIT after the start]";
    }
    if (relay_->commitsHeld() > holding) {
      model_.heldSeen = true;
      model_.step.held = true;
      EXPECT_TRUE(pumpUntil(loop_, [&] { return relay_->heldCommitsSettled() == relay_->commitsHeld(); }));
    }
    settle();
    model_.needCarrier = station().contentCount <= 0;
    model_.checkinCarrier = model_.needCarrier ? -1 : station().carrierId;
    std::string told;
    for (const std::string& line : lines) told += (told.empty() ? " => \"" : "\", \"") + line;
    return done + (told.empty() ? "" : told + "\"");
  }

  // A station of another PC (a data folder of its own) checks contents in on the carrier this
  // station's check-in tab holds, while this one's check-in is open; it answers and is closed.
  std::string otherStationCheckin() {
    const long carrier = model_.checkinCarrier >= 0 ? model_.checkinCarrier : 1 + draws_.below(4);
    const int n = 1 + draws_.below(3);
    std::vector<std::string> codes;
    for (int k = 0; k < n; ++k) codes.push_back("C" + std::to_string(++model_.contents));
    const std::filesystem::path pub = dir_ / "pub2";
    const std::filesystem::path data = pub / "Kelvo" / "Kelvo4x";
    std::filesystem::create_directories(data);
    std::filesystem::copy_file(iniFile(), data / iniFile().filename(),
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(data / "Vyr4ScanApp_pending.ini");  // its PC's earlier check-in is not ours
    if (!kelvo_) kelvo_ = std::make_unique<KelvoStandIn>(dir_ / "kelvo");
    if (!users_) {
      users_ = std::make_unique<HubPeer>(loop_, 20);
      EXPECT_TRUE(users_->connect(loop_, hub_.port()));
    }
    linkedFirst();
    inASecondOfItsOwn();
    ProcessStation other({loop_, scanHost_, *users_, hub_.port(), relay_->port()}, pub,
                         dir_ / ("other" + std::to_string(++model_.processes) + ".out"),
                         ProcessStation::Mode::kCheckin);
    std::string error;
    if (!other.start(&error)) {
      ADD_FAILURE() << error;
      return "";
    }
    other.scan(carrierScan(carrier));
    for (const std::string& c : codes) other.scan(c);
    other.scan("Checkin!");
    bool saved = false;
    EXPECT_TRUE(pumpUntil(loop_, [&] {
      for (const std::string& line : other.lines()) {
        saved |= line.rfind("Check-in saved", 0) == 0;
        if (saved || line == uni2utf(TMain::kCheckinFailedText)) return true;
      }
      return false;
    }));
    EXPECT_TRUE(other.terminate());
    processEnded();
    for (const std::string& c : codes) model_.carrierOf[c] = carrier;
    if (saved) {
      ++model_.savedSaid;
      note(codes, carrier);
    }
    return "another station: check-in of " + std::to_string(n) + " on carrier " +
           std::to_string(carrier) + (saved ? ", saved" : ", not saved");
  }

  // The station's own hub link is identified, and its start known to the user service, before
  // another station process logs in beside it: the user service stand-in answers the newest
  // start, and a start of this station meanwhile (its link cut by a step before) would take the
  // answer meant for the other; a login answer opens the user dialog, which takes the next scans.
  void linkedFirst() {
    if (station().OvCon.OvConnect.Connected() == 3) return;
    const auto starts = [this] {
      std::size_t n = 0;
      for (const auto& text : users_->texts(10)) n += text.find(";Action=Start;") != std::string::npos;
      return n;
    };
    const std::size_t started = starts();
    EXPECT_TRUE(secondsUntil(
        [&] { return station().OvCon.OvConnect.Connected() == 3 && starts() > started; }));
  }

  // The checks know a check-in in the table by its carrier and completion time (whole seconds).
  // The station under test completes on the simulation's clock, a second apart; a station
  // process on the real clock. Two processes that check in on one carrier within one second
  // would look like one check-in of both counts, so each process starts in a later second than
  // the one the last process ended in.
  void processEnded() {
    // A completion time a millisecond short of the next second may be rounded up to it.
    lastProcessSecond_ = std::chrono::floor<std::chrono::seconds>(
        std::chrono::system_clock::now() + std::chrono::milliseconds(1));
  }
  void inASecondOfItsOwn() {
    EXPECT_TRUE(pumpUntil(loop_, [&] {
      return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) >
             lastProcessSecond_;
    }));
  }

  // A check-in the process stored and never said saved, whose note no longer holds it under
  // save: the process was ended between that note and the report's socket write, so its report
  // went or not. A report is never sent twice, so one that may have gone is not sent again: the
  // host gets it once or never.
  void mayGoUnreported(bool savedSaid) {
    const auto& [carrier, codes] = processCheckin_;
    if (savedSaid || codes.empty() || !storedAll(codes)) return;
    const std::optional<PendingCheckin> note =
        ReadPendingCheckin((data_ / "Vyr4ScanApp_pending.ini").u16string());
    if (note && note->saving && note->carrier == carrier) return;  // the start reports it
    ++model_.mayBeUnreported[carrier][static_cast<int>(codes.size())];
  }

  std::string processCheckin(ProcessStation& process, KillAt at) {
    const long carrier = 1 + draws_.below(4);
    const int n = 1 + draws_.below(3);
    std::vector<std::string> codes;
    for (int k = 0; k < n; ++k) codes.push_back("C" + std::to_string(++model_.contents));
    processCheckin_ = {carrier, codes};
    const int holding = relay_->commitsHeld();
    process.scan(carrierScan(carrier));
    for (const std::string& c : codes) process.scan(c);
    process.scan("Checkin!");
    note(codes, carrier);
    std::string done = "station process: check-in of " + std::to_string(n) + " on carrier " +
                       std::to_string(carrier);
    const auto answered = [&] {
      for (const std::string& line : process.lines()) {
        if (line.rfind("Check-in saved", 0) == 0 || line == uni2utf(TMain::kCheckinFailedText))
          return true;
      }
      return false;
    };
    switch (at) {
      case KillAt::kAtOnce: killSoonAfterRead(process, codes); break;
      case KillAt::kCommitHeld:
        EXPECT_TRUE(pumpUntil(loop_, [&] { return relay_->commitsHeld() > holding || answered(); }));
        break;
      case KillAt::kStored:
        EXPECT_TRUE(pumpUntil(loop_, [&] { return storedAll(codes) || answered(); }));
        break;
      case KillAt::kQueued: {
        EXPECT_TRUE(pumpUntil(loop_, [&] { return relay_->commitsHeld() > holding || answered(); }));
        const long next = 1 + draws_.below(4);
        std::vector<std::string> more;
        for (int k = 0, m = 1 + draws_.below(2); k < m; ++k)
          more.push_back("C" + std::to_string(++model_.contents));
        // Answered not saved before these scans: the station keeps that check-in and refuses a
        // carrier scan and what follows it, saying so for each. A scan it said it refused is
        // not one it took.
        const bool refusing = saidLine(process, uni2utf(TMain::kCheckinFailedText));
        const std::size_t refusalsBefore = refusing ? countLine(process, refusal(carrier)) : 0;
        process.scan(carrierScan(next));
        for (const std::string& c : more) process.scan(c);
        note(more, next);
        killSoonAfterRead(process, more);
        if (refusing && countLine(process, refusal(carrier)) >= refusalsBefore + 1 + more.size()) {
          for (const std::string& c : more) {
            std::erase(model_.mustRemain, c);
            std::erase(model_.listed, utf2uni(c));
          }
        }
        done += ", then " + std::to_string(more.size()) + " more on carrier " + std::to_string(next);
        break;
      }
      case KillAt::kClosed:
        EXPECT_TRUE(pumpUntil(loop_, answered));
        EXPECT_TRUE(process.terminate());
        return done;
    }
    process.kill();
    return done;
  }

  std::string processCheckout(ProcessStation& process, const std::vector<std::string>& open,
                              KillAt at) {
    std::vector<std::string> codes;
    for (int k = 0, n = 1 + draws_.below(3); k < n; ++k)
      codes.push_back(open[draws_.below(static_cast<int>(open.size()))]);
    const int holding = relay_->commitsHeld();
    for (const std::string& c : codes) {
      process.scan(c);
      model_.scannedOut.push_back(c);
    }
    const auto applied = [&] {
      for (const std::string& c : codes) {
        const std::string state = stateOf(c);
        if (state.empty() || (std::atoi(state.c_str()) & 2) == 0) return false;
      }
      return true;
    };
    switch (at) {
      case KillAt::kAtOnce: killSoonAfterRead(process, codes); break;
      case KillAt::kCommitHeld:
      case KillAt::kQueued:
        EXPECT_TRUE(pumpUntil(loop_, [&] { return relay_->commitsHeld() > holding || applied(); }));
        if (at == KillAt::kQueued) {
          std::vector<std::string> more;
          for (const std::string& c : open) {
            if (draws_.percent(30)) {
              process.scan(c);
              model_.scannedOut.push_back(c);
              more.push_back(c);
            }
          }
          killSoonAfterRead(process, more);
        }
        break;
      case KillAt::kStored: EXPECT_TRUE(pumpUntil(loop_, applied)); break;
      case KillAt::kClosed:
        EXPECT_TRUE(pumpUntil(loop_, applied));
        EXPECT_TRUE(process.terminate());
        return "station process: check-out of " + std::to_string(codes.size()) + " scans";
    }
    process.kill();
    return "station process: check-out of " + std::to_string(codes.size()) + " scans";
  }

  // The kill falls once the station has read what the scanner typed, within a drawn moment: while
  // it handles the scans (before its note, say), or once it has handled them all (every thread
  // asleep, twice 5 ms apart). Only then is every scan owed: a scan read but not yet handled is
  // lost with the keyboard's buffer, as on any PC, and may vanish; nothing else may go wrong.
  // `typed`: contents scanned into a check-in (check-out scans are passed over in `scannedOut`).
  void killSoonAfterRead(ProcessStation& process, const std::vector<std::string>& typed) {
    EXPECT_TRUE(pumpUntil(loop_, [&] { return process.read(); }));
    if (draws_.percent(50)) {
      loop_.runFor(std::chrono::milliseconds(draws_.below(100)));
      for (const std::string& c : typed) {
        std::erase(model_.mustRemain, c);
        std::erase(model_.scannedOut, c);
      }
      return;
    }
    EXPECT_TRUE(pumpUntil(loop_, [&] {
      if (!process.handled()) return false;
      loop_.runFor(5ms);
      return process.handled();
    }));
  }

  // The station program's refusal of a scan while the check-in of `carrier` is not saved, in
  // the language it runs with.
  static std::string refusal(long carrier) {
    static const LanguageLoad texts =
        loadLanguageFiles({std::string(VYR4_BINARY_DIR) + "/scanapp/app", ""}, 0, 0);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%04lX", static_cast<unsigned long>(carrier));
    return uni2utf(texts.table->gettext(TMain::kTextUnsaved, false)) + " " + hex;
  }
  static bool saidLine(const ProcessStation& process, const std::string& line) {
    return countLine(process, line) > 0;
  }
  static std::size_t countLine(const ProcessStation& process, const std::string& line) {
    const std::vector<std::string> lines = process.lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }

  static std::string carrierScan(long carrier) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "STS%lX", static_cast<unsigned long>(carrier));
    return hex;
  }
  // Contents the operator scanned into a check-in: from now on each is stored, listed, or
  // cancelled by the operator; none vanishes.
  void note(const std::vector<std::string>& codes, long carrier) {
    for (const std::string& c : codes) {
      model_.carrierOf[c] = carrier;
      model_.listed.push_back(utf2uni(c));
      model_.mustRemain.push_back(c);
    }
  }
  bool storedAll(const std::vector<std::string>& codes) {
    const std::vector<Row> rows = table();
    for (const std::string& c : codes) {
      if (std::none_of(rows.begin(), rows.end(), [&](const Row& r) { return r.content == c; }))
        return false;
    }
    return true;
  }

  // The table as the station's installation made it, then, with "site", as a site may have
  // changed it: what was changed, or "".
  std::string siteTable() {
    for (const char* undo :
         {"DROP TRIGGER IF EXISTS vyr4mdb.site_refuses",
          "ALTER TABLE vyr4mdb.carriercontent DROP COLUMN IF EXISTS SiteRef, ENGINE=InnoDB",
          "ALTER USER 'vyr4user'@'%' WITH MAX_USER_CONNECTIONS 0"}) {
      EXPECT_TRUE(server_->rootQuery(undo)) << server_->error();
    }
    if (!options_->has(Story::kSite) || !draws_.percent(40)) return "";
    struct Variant {
      const char* what;
      const char* sql;
    };
    static constexpr Variant kVariants[] = {
        {"an extra column that needs a value",
         "ALTER TABLE vyr4mdb.carriercontent ADD COLUMN SiteRef VARCHAR(16) NOT NULL"},
        {"a trigger that refuses contents ending in 3",
         "CREATE TRIGGER vyr4mdb.site_refuses BEFORE INSERT ON vyr4mdb.carriercontent FOR EACH "
         "ROW BEGIN IF NEW.ContentID LIKE '%3' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
         "'refused by the site'; END IF; END"},
        {"no transactions (MyISAM)", "ALTER TABLE vyr4mdb.carriercontent ENGINE=MyISAM"},
        {"one connection for the station's account",
         "ALTER USER 'vyr4user'@'%' WITH MAX_USER_CONNECTIONS 1"},
    };
    const Variant& v = kVariants[draws_.below(4)];
    EXPECT_TRUE(server_->rootQuery(v.sql)) << server_->error();
    return v.what;
  }

  // The faults are over: the operator saves what the check-in tab still holds.
  std::string heal() {
    said_.clear();
    // A site's limit of connections is a fault too: lifted, the station learns what it waits on.
    EXPECT_TRUE(server_->rootQuery("ALTER USER 'vyr4user'@'%' WITH MAX_USER_CONNECTIONS 0"))
        << server_->error();
    model_.step = {};  // what the last step scanned was answered then; the checks are the heal's
    relay_->disarm();
    relay_->setMode(Mode::kPass);
    if (!server_->running()) {
      EXPECT_TRUE(server_->start()) << server_->error();
    }
    std::string done = "healed";
    // The station learns what it did not know and applies what it kept, by its timer.
    EXPECT_TRUE(secondsUntil([this] { return !unsure() && !checkoutOpen(); }))
        << "an unknown outcome or a kept check-out scan outlived the faults";
    for (int tries = 0; tries < 2 && station().contentCount > 0; ++tries) {
      done += "; " + checkinScan(u"Checkin!");
    }
    return done;
  }

  // `killed`: the station ends at once, without its close.
  void restartStation(bool killed = false) {
    closeStation(killed);
    if (HasFatalFailure()) return;
    startStation();
  }
  void closeStation(bool killed = false) {
    if (station_ && !killed) {
      // What the check-out tab holds (a step of unknown outcome, scans not applied) is kept
      // over the restart and applied after it: it stays among the scans to be applied.
      const int quits = quits_;
      station().Close();
      // A save under way is answered first.
      ASSERT_TRUE(pumpUntil(loop_, [&] { return quits_ > quits; }));
    }
    station_.reset();
  }
  void startStation() {
    const std::size_t greeted = greetings();
    // What the start says (a note it cannot read, say) is heard too. With "hublink" the
    // station reaches the hub through a relay that can cut it.
    if (options_->has(Story::kHubLink) && !hubRelay_) hubRelay_ = std::make_unique<FaultRelay>(hub_.port());
    if (hubRelay_) hubRelay_->setMode(Mode::kPass);
    const std::uint16_t hubPort = options_->has(Story::kHubLink) ? hubRelay_->port() : hub_.port();
    Station& s = make({u"127.0.0.1", utf2uni(std::to_string(hubPort))});
    s.setOperatorEcho([this](const std::u16string& line) { said_.push_back(line); });
    s.FormActivate();
    s.keyboard().type(forms::escapeKey());
    ASSERT_TRUE(pumpUntil(loop_, [&] {
      return s.OvCon.OvConnect.Connected() == 3 && greetings() > greeted;
    }));
    s.rights = TMain::kRightScan;
    s.location = u"Lab";
    s.userName = u"Anna";
    model_.runReportsFrom = reports().size();  // a run of its own
    parameters();
  }

  // --- what the host was told, what the table holds ---
  std::size_t greetings() const {
    std::size_t n = 0;
    for (const auto& text : scanHost_.texts(3)) n += text.rfind("newcon=", 0) == 0 ? 1 : 0;
    return n;
  }
  // The check-in and check-out reports, each up to its "chktime=".
  std::vector<std::string> reports() const {
    std::vector<std::string> out;
    for (const auto& text : scanHost_.texts(3)) {
      if (text.rfind("newcon=", 0) != 0) out.push_back(text.substr(0, text.find("chktime=")));
    }
    return out;
  }
  std::vector<Row> table() {
    std::string all;
    EXPECT_TRUE(server_->rootQuery(
        "SELECT IFNULL(GROUP_CONCAT(CONCAT_WS('|', ContentID, CID_int, CheckinComplete, "
        "ContentCnt, State) ORDER BY cnt SEPARATOR ';'), '') FROM vyr4mdb.carriercontent",
        &all))
        << server_->error();
    std::vector<Row> rows;
    std::stringstream in(all);
    for (std::string line; std::getline(in, line, ';');) {
      std::stringstream fields(line);
      Row row;
      std::string carrier, count, state;
      std::getline(fields, row.content, '|');
      std::getline(fields, carrier, '|');
      std::getline(fields, row.completed, '|');
      std::getline(fields, count, '|');
      std::getline(fields, state, '|');
      row.carrier = std::atol(carrier.c_str());
      row.count = std::atoi(count.c_str());
      row.state = std::atoi(state.c_str());
      rows.push_back(row);
    }
    return rows;
  }
  std::string stateOf(const std::string& content) {
    for (const Row& row : table()) {
      if (row.content == content) return std::to_string(row.state);
    }
    return "";
  }
  bool unsure() { return station().checkinOutcomeUnknown(); }
  // The contents the check-in tab lists.
  std::vector<std::u16string> checkinList() {
    std::vector<std::u16string> codes;
    for (int row = 1; row <= station().contentCount; ++row)
      codes.push_back(station().form().AdvStringGrid1.cell(3, row));
    return codes;
  }
  // The check-out tab's status line, after what a step of unknown outcome settled to (said in
  // front of it until the next scan).
  std::u16string checkoutShown() {
    const std::u16string shown = station().form().Label13.text();
    const std::size_t at = shown.find(TMain::kSettledSeparator);
    const bool settled = shown.rfind(text(TMain::kTextCheckoutSaved), 0) == 0 ||
                         shown.rfind(text(TMain::kTextCheckoutNotSaved), 0) == 0;
    return settled && at != std::u16string::npos
               ? shown.substr(at + std::char_traits<char16_t>::length(TMain::kSettledSeparator))
               : shown;
  }
  // The check-out tab shows a step whose outcome is unknown or scans not applied.
  bool checkoutOpen() {
    const std::u16string shown = checkoutShown();
    return shown.rfind(text(TMain::kTextUnknown), 0) == 0 ||
           shown.rfind(text(TMain::kTextUnapplied), 0) == 0;
  }
  std::size_t savedLines() const {
    return std::count_if(said_.begin(), said_.end(),
                         [](const auto& line) { return line.rfind(u"Check-in saved", 0) == 0; });
  }
  // What the station said to the operator in the step, for the listing of the steps.
  std::string saidText() const {
    std::string out;
    for (const auto& line : said_) out += (out.empty() ? "  => \"" : "\", \"") + uni2utf(line);
    return out.empty() ? out : out + "\"";
  }
  bool said(const std::u16string& line) const {
    return std::find(said_.begin(), said_.end(), line) != said_.end();
  }
  std::u16string text(int number) { return station().basic().gettext(number, false); }

  // --- the checks ---
  // A report "content=N;cid=X;" or "contentout=N;cid=X;": its kind, N and X.
  static bool parseReport(const std::string& report, std::string* kind, int* n, long* carrier) {
    const auto eq = report.find('=');
    const auto cid = report.find(";cid=");
    if (eq == std::string::npos || cid == std::string::npos) return false;
    *kind = report.substr(0, eq);
    *n = std::atoi(report.c_str() + eq + 1);
    *carrier = std::strtol(report.c_str() + cid + 5, nullptr, 16);
    return true;
  }

  // Check-ins as stored: per carrier, the sizes of its groups of rows (one completion time).
  static std::map<long, std::multiset<int>> storedCheckins(const std::vector<Row>& rows) {
    std::map<std::pair<long, std::string>, int> groups;
    for (const Row& row : rows) ++groups[{row.carrier, row.completed}];
    std::map<long, std::multiset<int>> out;
    for (const auto& [key, size] : groups) out[key.first].insert(size);
    return out;
  }

  // A carrier's rows for a failure's text: " (stored: content completion count, ...)".
  static std::string storedText(const std::vector<Row>& rows, long carrier) {
    std::string out;
    for (const Row& row : rows) {
      if (row.carrier != carrier) continue;
      out += (out.empty() ? " (stored: " : ", ") + row.content + " " + row.completed + " " +
             std::to_string(row.count);
    }
    return out.empty() ? out : out + ")";
  }

  std::size_t checkinReports() const {
    std::size_t n = 0;
    for (const auto& [carrier, sizes] : reportedCheckins()) n += sizes.size();
    return n;
  }

  std::map<long, std::multiset<int>> reportedCheckins() const {
    std::map<long, std::multiset<int>> out;
    const auto all = reports();
    for (std::size_t i = model_.reportsAtStart; i < all.size(); ++i) {
      std::string kind;
      int n = 0;
      long carrier = 0;
      if (parseReport(all[i], &kind, &n, &carrier) && kind == "content") out[carrier].insert(n);
    }
    return out;
  }

  // Which known kind of fault a broken rule shows; "new" for what none of them explains.
  std::string classify(const std::string& rule) const {
    if (model_.step.held && (rule == "said not saved" || rule == "check-out not saved but stored"))
      return "late-commit";
    if (rule == "stored twice" || rule == "report lost") {
      if (model_.heldSeen) return "late-commit";
      if (model_.restartedUnsure) return "closed-while-unknown";
      return "unknown-shown-as-not-saved";
    }
    if (rule == "said not saved") return "unknown-shown-as-not-saved";
    if (rule == "wrong carrier") return "tabs-share-the-carrier";
    if (rule == "complete for nothing" || rule == "no match said for an open row")
      return "checkout-matched-nothing";
    if (rule == "check-in changed while unknown") return "unknown-shown-as-not-saved";
    if (rule == "check-out not saved but stored") return "checkout-read-back";
    if (rule == "check-out scan not applied") return "checkout-scan-dropped";
    if (rule == "check-out report missing" || rule == "reported twice") return "checkout-report";
    if (rule == "ContentCnt differs") return "content-count";
    if (rule == "scan vanished") return "scan-vanished";
    if (rule == "stopped by the data folder") return "data-folder";
    if (rule == "second station") return "second-station";
    if (rule == "damaged note") return "damaged-note";
    return "new";
  }
  Violation violation(const std::string& rule, const std::string& detail) const {
    return {classify(rule), rule + ": " + detail};
  }

  std::optional<Violation> checkStep() {
    model_.savedSaid += savedLines();
    // A check-in said saved that a start lists again as under save (the data folder kept its old
    // note) is said saved once more when it settles, and reported once.
    if (unsure()) {
      const std::vector<std::u16string> list = checkinList();
      std::u16string key;
      for (const std::u16string& c : list) key += c + u";";
      if (!list.empty() &&
          std::all_of(list.begin(), list.end(), [&](const std::u16string& c) { return model_.saidSaved.contains(c); }) &&
          model_.listedAgain.insert(key).second)
        ++model_.savedAgain;
    }
    if (model_.step.stoppedByFolder)
      return violation("stopped by the data folder", "a save said not saved on a full or read-only data folder");
    if (!model_.step.secondStation.empty())
      return violation("second station", model_.step.secondStation);
    if (!model_.step.damagedNote.empty())
      return violation("damaged note", model_.step.damagedNote);
    if (!model_.step.closeLost.empty()) {
      return violation("scan vanished", model_.step.closeLost +
                                            " is neither stored, listed, nor said by the close");
    }
    if (model_.step.changedWhileUnknown)
      return violation("check-in changed while unknown", "a scan or cancel changed its list");
    // Each "saved" is reported to the host, over the hub: its report comes, or a close said it
    // could not keep it (neither the hub link nor the data folder took it), which the issue's
    // full or read-only folder puts at risk: then it is owed at most once.
    countReportsSaidUnkept();
    if (reportHeldForTheNote()) second();
    if (!pumpUntil(loop_, [&] {
          return checkinReports() + model_.savedAgain + model_.reportsSaidUnkept >= model_.savedSaid;
        })) {
      return violation("saved not reported", std::to_string(model_.savedSaid) + " said saved, " +
                                                 std::to_string(checkinReports()) + " reported");
    }
    const std::vector<Row> rows = table();
    // Each content is scanned into one check-in: two rows of it are a check-in stored twice.
    std::map<std::string, int> seen;
    for (const Row& row : rows) {
      if (++seen[row.content] == 2) return violation("stored twice", row.content);
      const auto expected = model_.carrierOf.find(row.content);
      if (expected != model_.carrierOf.end() && expected->second != row.carrier) {
        return violation("wrong carrier", row.content + " stored under carrier " +
                                              std::to_string(row.carrier) + ", scanned under " +
                                              std::to_string(expected->second));
      }
    }
    std::map<std::pair<long, std::string>, std::set<int>> counts;
    for (const Row& row : rows) counts[{row.carrier, row.completed}].insert(row.count);
    for (const auto& [key, values] : counts) {
      if (values.size() <= 1) continue;
      std::string group;
      for (const Row& row : rows) {
        if (row.carrier == key.first && row.completed == key.second)
          group += " " + row.content + "/" + std::to_string(row.count);
      }
      return violation("ContentCnt differs", "carrier " + std::to_string(key.first) +
                                                 ", completed " + key.second + ":" + group);
    }
    // A check-in reported is stored (as many rows under that carrier).
    const auto stored = storedCheckins(rows);
    for (const auto& [carrier, sizes] : reportedCheckins()) {
      auto left = stored.contains(carrier) ? stored.at(carrier) : std::multiset<int>{};
      std::map<int, int> twice = excusedTwice(carrier);
      for (int n : sizes) {
        const auto it = left.find(n);
        if (it == left.end() && twice[n]-- > 0) continue;
        if (it == left.end()) {
          return violation("reported not stored", "content=" + std::to_string(n) +
                                                     " for carrier " + std::to_string(carrier) +
                                                     storedText(rows, carrier));
        }
        left.erase(it);
      }
    }
    // "Not saved": none of the listed contents is stored.
    if (said(TMain::kCheckinFailedText)) {
      const forms::Grid& grid = station().form().AdvStringGrid1;
      for (int row = 1; row <= station().contentCount; ++row) {
        const std::string code = uni2utf(grid.cell(3, row));
        if (seen.contains(code)) return violation("said not saved", code + " is stored");
      }
    }
    // None of what the process said is not saved is stored (contents of earlier check-ins may
    // well be).
    for (const std::string& c : model_.step.processNotSaved) {
      if (seen.contains(c) && !model_.step.held)
        return violation("said not saved", c + " is stored (said by the station process)");
    }
    // What the operator scanned into a check-in is stored, listed, or was cancelled; lines typed
    // behind a check-in of unknown outcome may wait on file until it is known.
    const std::vector<std::u16string> list = checkinList();
    for (const std::string& c : unsure() || station().databaseWaiting() ? std::vector<std::string>{}
                                                                       : model_.mustRemain) {
      const std::u16string code = utf2uni(c);
      if (seen.contains(c) || std::find(list.begin(), list.end(), code) != list.end() ||
          std::find(model_.cancelled.begin(), model_.cancelled.end(), code) !=
              model_.cancelled.end())
        continue;
      return violation("scan vanished", c + " is neither stored nor listed");
    }
    if (auto v = checkCheckout(rows)) return v;
    // A content stored is no longer one the operator would scan again after a cancel (a check-in
    // of unknown outcome that turned out stored, say, by the timer or at a start).
    std::erase_if(model_.cancelled, [&](const std::u16string& c) { return seen.contains(uni2utf(c)); });
    reportsChecked_ = reports().size();
    return std::nullopt;
  }

  // The reports a close said the data folder does not keep, the hub link not taking them.
  void countReportsSaidUnkept() {
    static constexpr char kSaid[] = "does not keep the reports the hub link did not take:";
    for (const std::u16string& line : said_) {
      const std::string text = uni2utf(line);
      const std::size_t at = text.find(kSaid);
      if (text.rfind("Closing: the data folder " + data_.string(), 0) != 0 || at == std::string::npos)
        continue;
      std::stringstream reports(text.substr(at + sizeof kSaid - 1));
      for (std::string report; reports >> report;) {
        std::string kind;
        int n = 0;
        long carrier = 0;
        if (!parseReport(report, &kind, &n, &carrier) || kind != "content") continue;
        ++model_.reportsSaidUnkept;
        ++model_.mayBeUnreported[carrier][n];
      }
    }
  }

  // The station said a check-in saved while the data folder kept its old note with the check-in
  // (under save, or listed as not saved): a start would report it, so its report waits for a
  // note to be written, at its next second once the folder takes one.
  bool reportHeldForTheNote() {
    if (unsure()) return false;
    const std::optional<PendingCheckin> note =
        ReadPendingCheckin((data_ / "Vyr4ScanApp_pending.ini").u16string());
    return note && !note->contents.empty() &&
           std::all_of(note->contents.begin(), note->contents.end(),
                       [&](const PendingContent& c) { return model_.saidSaved.contains(c.content); });
  }

  std::optional<Violation> checkCheckout(const std::vector<Row>& rows) {
    // A check-out report counts rows dealt with that are stored.
    const auto all = reports();
    for (std::size_t i = reportsChecked_; i < all.size(); ++i) {
      std::string kind;
      int n = 0;
      long carrier = 0;
      if (!parseReport(all[i], &kind, &n, &carrier) || kind != "contentout") continue;
      const auto dealt = std::count_if(rows.begin(), rows.end(), [&](const Row& r) {
        return r.carrier == carrier && r.state > 1;
      });
      if (dealt < n) {
        return violation("reported not stored", all[i] + " while " + std::to_string(dealt) +
                                                    " rows are dealt with");
      }
    }
    // Told twice: a station reports a carrier's count once, until another count or carrier
    // (a new run of the station starts afresh).
    for (std::size_t i = std::max(reportsChecked_, model_.runReportsFrom); i < all.size(); ++i) {
      if (all[i].rfind("contentout=", 0) != 0) continue;
      for (std::size_t j = i; j-- > model_.runReportsFrom;) {
        if (all[j].rfind("contentout=", 0) != 0) continue;
        if (all[j] == all[i]) {
          std::string told;
          for (std::size_t k = model_.reportsAtStart; k < all.size(); ++k) told += " " + all[k];
          return violation("reported twice", all[i] + " (the host got:" + told + ")");
        }
        break;
      }
    }
    if (auto v = checkCheckoutReported()) return v;
    const std::string& code = model_.step.checkoutScan;
    if (code.empty()) return std::nullopt;
    const std::u16string shown = checkoutShown();
    if (shown == text(689)) {
      // Complete: the scan matched rows, and all of them are stored complete.
      const bool carrierScan = code.rfind("STS", 0) == 0;
      const long carrier = carrierScan ? std::strtol(code.c_str() + 3, nullptr, 16) : -1;
      int matched = 0;
      for (const Row& r : rows) {
        if (carrierScan ? r.carrier == carrier : r.content == code) {
          ++matched;
          if ((r.state & 8) == 0 && !model_.step.faulted)
            return violation("complete not stored", code);
        }
      }
      if (matched == 0) return violation("complete for nothing", code);
    }
    if (shown == text(TMain::kTextNoMatch) && !model_.step.faulted &&
        (model_.step.stateBefore == "0" || model_.step.stateBefore == "1")) {
      return violation("no match said for an open row", code);
    }
    if (shown == TMain::kCheckoutFailedText && (model_.step.stateBefore == "0" ||
                                                model_.step.stateBefore == "1")) {
      const std::string now = stateOf(code);
      if (!now.empty() && (std::atoi(now.c_str()) & 2) != 0)
        return violation("check-out not saved but stored", code);
    }
    return std::nullopt;
  }

  // A check-out step the window shows settled with contents dealt with: the host has that count
  // for the carrier (its last report for it), whenever the hub link let it through.
  std::optional<Violation> checkCheckoutReported() {
    if (!model_.step.checkoutStep || model_.step.faulted) return std::nullopt;
    const std::u16string shown = checkoutShown();
    const bool counted = shown == text(689) || (!shown.empty() && std::all_of(shown.begin(), shown.end(), [](char16_t c) {
                           return c >= u'0' && c <= u'9';
                         }));
    if (!counted) return std::nullopt;
    const forms::Grid& grid = station().form().AdvStringGrid2;
    int dealt = 0;
    long carrier = -1;
    for (int row = 1; row < grid.rowCount(); ++row) {
      if (grid.cell(3, row).empty()) continue;
      carrier = std::strtol(uni2utf(grid.cell(1, row)).c_str(), nullptr, 16);
      const std::u16string state = grid.cell(7, row);
      if (state != station().StateText(0) && state != station().StateText(1)) ++dealt;
    }
    if (dealt == 0) return std::nullopt;
    const auto lastFor = [&] {
      std::string last;
      for (const std::string& r : reports()) {
        std::string kind;
        int n = 0;
        long cid = 0;
        if (parseReport(r, &kind, &n, &cid) && kind == "contentout" && cid == carrier) last = r;
      }
      return last;
    };
    char expected[64];
    std::snprintf(expected, sizeof expected, "contentout=%d;cid=%04lX;", dealt,
                  static_cast<unsigned long>(carrier));
    if (!pumpUntil(loop_, [&] { return lastFor() == expected; }))
      return violation("check-out report missing", std::string(expected) + " shown, the host has \"" + lastFor() + "\"");
    return std::nullopt;
  }

  // After the faults healed and the check-in was saved: nothing stored goes unreported and
  // every check-out scan of an open row is applied.
  std::optional<Violation> checkEnd() {
    const std::vector<Row> rows = table();
    const auto stored = storedCheckins(rows);
    // A report on its way comes; only a lost one makes this wait out the deadline.
    pumpUntil(loop_, [&] { return reportsAccountFor(stored); });
    const auto reported = reportedCheckins();
    for (const auto& [carrier, sizes] : stored) {
      const auto it = reported.find(carrier);
      if (!reportsAccountFor(carrier, sizes, it == reported.end() ? std::multiset<int>{} : it->second)) {
        return violation("report lost", "carrier " + std::to_string(carrier) + " has " +
                                            std::to_string(sizes.size()) +
                                            " check-ins stored, " +
                                            std::to_string(it == reported.end() ? 0 : it->second.size()) +
                                            " reported" + storedText(rows, carrier));
      }
    }
    for (const std::string& code : model_.scannedOut) {
      for (const Row& r : rows) {
        if (r.content == code && r.state <= 1)
          return violation("check-out scan not applied",
                           code + " (the check-out tab shows \"" +
                               uni2utf(station().form().Label13.text()) + "\")");
      }
    }
    return std::nullopt;
  }

  // Each check-in stored is reported once, never twice; one the process may have reported
  // before its end (see `mayGoUnreported`) at most once.
  bool reportsAccountFor(long carrier, const std::multiset<int>& stored,
                         const std::multiset<int>& reported) const {
    std::multiset<int> missing = stored;
    std::map<int, int> twice = excusedTwice(carrier);
    for (int n : reported) {
      const auto it = missing.find(n);
      if (it == missing.end() && twice[n]-- > 0) continue;
      if (it == missing.end()) return false;  // reported more often than stored
      missing.erase(it);
    }
    const auto excused = model_.mayBeUnreported.find(carrier);
    std::map<int, int> left = excused == model_.mayBeUnreported.end() ? std::map<int, int>{}
                                                                       : excused->second;
    for (int n : missing) {
      if (left[n]-- <= 0) return false;
    }
    return true;
  }
  // Per count of contents, check-ins of `carrier` that may be reported a second time.
  std::map<int, int> excusedTwice(long carrier) const {
    const auto it = model_.mayBeReportedTwice.find(carrier);
    return it == model_.mayBeReportedTwice.end() ? std::map<int, int>{} : it->second;
  }
  bool reportsAccountFor(const std::map<long, std::multiset<int>>& stored) const {
    const auto reported = reportedCheckins();
    for (const auto& [carrier, sizes] : reported) {
      if (!stored.contains(carrier)) return false;
    }
    for (const auto& [carrier, sizes] : stored) {
      const auto it = reported.find(carrier);
      if (!reportsAccountFor(carrier, sizes, it == reported.end() ? std::multiset<int>{} : it->second))
        return false;
    }
    return true;
  }

  struct StepFacts {
    std::string checkoutScan;  // the code scanned on the check-out tab in this step
    bool checkoutStep = false;  // a scan or confirm all on the check-out tab
    std::string stateBefore;   // its row's State before ("" when none)
    bool faulted = false;
    bool held = false;  // a COMMIT of this step was held past the time-out
    bool changedWhileUnknown = false;  // a scan or cancel changed a check-in of unknown outcome
    std::vector<std::string> processNotSaved;  // contents the station process said are not saved
    bool stoppedByFolder = false;  // a save said not saved while only the data folder failed
    std::string secondStation;     // what a second station on the folder did wrong
    std::string damagedNote;       // a damaged note the start did not say or set aside
    std::string closeLost;  // a content a close on a refusing data folder lost without a word
  };
  struct Model {
    int contents = 0;  // content codes drawn so far
    int unknown = 0;
    long checkinCarrier = -1;  // the carrier the check-in tab's last carrier scan set
    bool needCarrier = true;   // without "tabs": the check-in tab starts with a carrier scan
    std::vector<std::u16string> listed;     // contents that were in a check-in's list
    std::vector<std::u16string> cancelled;  // contents taken out by a cancel
    std::map<std::string, long> carrierOf;  // a content's check-in carrier when listed
    std::vector<std::string> scannedOut;    // contents scanned out while open
    std::vector<std::string> mustRemain;    // scanned into a check-in: stored, listed or cancelled
    int processes = 0;                      // station processes started
    std::set<std::string> damagedNotes;     // notes the simulation damaged
    bool heldSeen = false;
    bool restartedUnsure = false;
    bool closeWhileWaiting = false;  // the next writing step closes the station while it waits
    bool killWhileWaiting = false;   // the next writing step kills the station while it waits
    int commitsBefore = 0;           // COMMITs the relay held before that step
    std::size_t reportsAtStart = 0;
    std::size_t savedSaid = 0;  // check-ins the operator was told are saved
    std::set<std::u16string> saidSaved;  // contents of those check-ins
    std::set<std::u16string> listedAgain;  // check-ins said saved that a start listed again
    std::size_t savedAgain = 0;  // how many: each is said saved twice
    std::size_t reportsSaidUnkept = 0;  // check-in reports a close said were kept nowhere
    // Per carrier, check-ins (by their count of contents) whose report may have gone before the
    // process's end: owed at most once.
    std::map<long, std::map<int, int>> mayBeUnreported;
    // Likewise, check-ins whose report may come twice (a kill while the folder refused notes).
    std::map<long, std::map<int, int>> mayBeReportedTwice;
    std::size_t runReportsFrom = 0;  // the first report of this station's run
    StepFacts step;
  };

  const SimulationOptions* options_ = nullptr;
  std::string site_;                     // what the seed changed of the table ("" nothing)
  std::unique_ptr<KelvoStandIn> kelvo_;  // the product's main program, for the station process
  std::unique_ptr<HubPeer> users_;       // the user service, for the station process's login
  std::unique_ptr<FaultRelay> hubRelay_;  // with "hublink": the station's way to the hub
  Draws draws_{0};
  Draws closeDraws_{0};  // the close on a refusing data folder
  Model model_;
  std::pair<long, std::vector<std::string>> processCheckin_;  // the process's check-in, if any
  std::chrono::sys_seconds lastProcessSecond_{};  // the second the last station process ended in
  std::size_t reportsChecked_ = 0;
  std::vector<std::u16string> said_;
};

// The options from VYR4_SIMULATION (scripts/simulate-scan-station), else every line of
// simulation_seeds.txt that is not a comment (CI's sets): each a test of its own, so one set's
// time is all a test's time bound has to hold.
std::vector<std::string> requestedLines() {
  if (const char* line = std::getenv("VYR4_SIMULATION"); line != nullptr && *line != '\0')
    return {line};
  std::vector<std::string> lines;
  std::ifstream in(std::string(VYR4_SOURCE_DIR) + "/tests/scanapp/main/simulation_seeds.txt");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

class StationSimulationSets : public StationSimulationTest,
                              public ::testing::WithParamInterface<std::string> {};

TEST_P(StationSimulationSets, KeepWhatTheStationSaysTrueToTheTable) { runLine(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Seeds, StationSimulationSets, ::testing::ValuesIn(requestedLines()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return "Line" + std::to_string(info.index + 1);
                         });

}  // namespace
}  // namespace vyr4::test
