/*
 * Runs the real scan app as a child process and drives it through fake hub peers on the test's
 * loop. start records how many frames each peer has already seen, launches the process, pumps
 * until new link and start frames arrive, sends the database port, then answers logins and types
 * Escape until access is granted. count and pump are the helpers it uses, and terminate and lines
 * serve the end of a test.
 */
#include "process_station.h"

#include <sstream>

#include "lib/users/profile_string.h"

namespace vyr4::test {

ProcessStation::ProcessStation(Peers peers, const std::filesystem::path& publicFolder,
                               const std::filesystem::path& output, Mode mode)
    : peers_(peers), mode_(mode), publicFolder_(publicFolder), output_(output) {}

// Counts the frames of one type whose text contains `part`; start compares counts before and after
// to see only new frames.
std::size_t ProcessStation::count(HubPeer& peer, std::uint8_t type,
                                  const std::string& part) const {
  std::size_t n = 0;
  for (const auto& text : peer.texts(type)) n += text.find(part) != std::string::npos ? 1 : 0;
  return n;
}

// True only when `done` came true while the process still runs; an exit ends the wait with false.
bool ProcessStation::pump(const std::function<bool()>& done) {
  return pumpUntil(peers_.loop, [&] { return done() || !process_->running(); }) &&
         process_->running();
}

bool ProcessStation::start(std::string* error) {
  const std::size_t greeted = count(peers_.scanHost, 3, "newcon=");
  const std::size_t started = count(peers_.users, 10, ";Action=Start;");
  const std::size_t logins = count(peers_.users, 10, ";Login=access;");
  process_ = std::make_unique<ScanAppProcess>(
      std::string(VYR4_BINARY_DIR) + "/scanapp/app/Vyr4ScanApp", publicFolder_,
      std::vector<std::string>{"127.0.0.1", std::to_string(peers_.hubPort), "0", "0",
                               std::to_string(static_cast<int>(mode_))},
      output_);
  // The comma expression sets the error and then returns false.
  if (!process_->running()) return *error = "Vyr4ScanApp did not start", false;
  if (!pump([&] {
        return count(peers_.scanHost, 3, "newcon=") > greeted &&
               count(peers_.users, 10, ";Action=Start;") > started;
      })) {
    return *error = "the station never linked: " + output(), false;
  }
  // The newest frames of each peer are the station's.
  std::uint16_t station = 0;
  // A later newcon frame overwrites station, so the newest link wins.
  for (const auto& f : peers_.scanHost.frames) {
    if (f.msgtype == 3 && f.data.rfind("newcon=", 0) == 0) station = f.conid;
  }
  peers_.scanHost.send(3, "globalpar=2;Port=" + std::to_string(peers_.databasePort) + ";",
                       station);
  // Escape closes the user dialog the start opens.
  process_->type("\x1b");  // the user dialog of the start
  vyruserprofil profile;
  profile.active = 1;
  // The profile grants the right that opens the scan dialog of the station's mode.
  profile.rights[mode_ == Mode::kCheckin ? right::open_scanin : right::open_scanout] = 0x100;
  // The profile goes to the connection of the newest start: a station whose hub link was closed
  // meanwhile (a number the hub holds for an ended connection) links again and asks anew.
  std::size_t asked = 0;
  // Answers only when a new Start frame has come since the last answer, sending the profile to the
  // connection of the newest one.
  const auto answerNewestStart = [&] {
    const std::size_t now = count(peers_.users, 10, ";Action=Start;");
    if (now == asked) return;
    asked = now;
    std::uint16_t login = 0;
    for (const auto& f : peers_.users.frames) {
      if (f.msgtype == 10 && f.data.find(";Action=Start;") != std::string::npos) login = f.conid;
    }
    peers_.users.send(10, calcprofilstr(profile), login);
  };
  answerNewestStart();
  // Escape for the user dialog the login answer opens; typed again until the answer has come.
  const auto deadline = std::chrono::steady_clock::now() + kHangDeadline;
  // Each 100 ms round answers any new start and types Escape. In the error, asked - started counts
  // the starts answered: if 2 were seen before and 4 were asked, it reports 2.
  while (count(peers_.users, 10, ";Login=access;") == logins) {
    if (std::chrono::steady_clock::now() > deadline || !process_->running())
      return *error = "the station never logged in (" + std::to_string(asked - started) +
                      " starts asked): " + output(),
             false;
    answerNewestStart();
    process_->type("\x1b");
    peers_.loop.runFor(std::chrono::milliseconds(100));
  }
  return true;
}

// Polls exitStatus with no wait every 5 ms while pumping the loop, so the peers keep working
// during the shutdown; past the deadline it gives up with false.
bool ProcessStation::terminate() {
  if (!process_->running()) return true;
  process_->terminate();
  const auto deadline = std::chrono::steady_clock::now() + kHangDeadline;
  while (process_->exitStatus(std::chrono::milliseconds(0)) == std::nullopt) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    peers_.loop.runFor(std::chrono::milliseconds(5));
  }
  return true;
}

// Only lines that start with the prefix are kept, with the prefix removed; all other output is
// dropped.
std::vector<std::string> ProcessStation::lines() const {
  std::vector<std::string> out;
  std::stringstream in(output());
  const std::string prefix = "Vyr4ScanApp: ";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  }
  return out;
}

}  // namespace vyr4::test
