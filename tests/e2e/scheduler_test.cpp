// The scheduler host as a process under the real central server: started by the server with
// the customer folder, linked to the hub as the host of client type 29, ended with the server.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lib/protocol/hub_frame.h"
#include "platform/process/process.h"
#include "server_process.h"

namespace vyr4::test {
namespace {

using namespace std::chrono_literals;

std::vector<ProcessId> runningExecutable(const std::filesystem::path& exe) {
  std::vector<ProcessId> pids;
  for (const auto& entry : systemProcessList().snapshot()) {
    if (entry.exePath == exe.string()) pids.push_back(entry.pid);
  }
  return pids;
}

// The payload of the next text frame (type 3), or empty after `timeout`.
std::string nextText(HubTestClient& client, std::chrono::milliseconds timeout) {
  std::string frame;
  while (client.readFrame(frame, timeout)) {
    if (frame.size() > kHubHeaderSize && static_cast<std::uint8_t>(frame[4]) == 3)
      return frame.substr(kHubHeaderSize);
  }
  return {};
}

// The connection number the hub's identify request `frame` carries.
int numberOf(const std::string& frame) {
  return frame.size() >= 4 ? static_cast<std::uint8_t>(frame[2]) | static_cast<std::uint8_t>(frame[3]) << 8
                           : -1;
}

// Whether the server's log `log` shows a scheduler host linked at the hub now.
bool schedulerHostLinked(const std::string& log) {
  int linked = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Typ: Scheduler - Host") == std::string::npos) continue;
    if (line.find("Vyr4xConnection established: ") != std::string::npos) ++linked;
    if (line.find("Vyr4xConnection Disconnected: ") != std::string::npos) --linked;
  }
  return linked > 0;
}

// Connects as an editor (client type 29); its number, or -1.
int connectEditor(HubTestClient& client, int port) {
  std::string frame;
  if (!client.connect(port) || !client.readFrame(frame, kHangDeadline)) return -1;
  return client.send(identify_answer(HubSender{29, false, 0})) ? numberOf(frame) : -1;
}

TEST(SchedulerProcess, RunsUnderTheServerAnswersAnEditorAndEndsWithIt) {
  ServerProcess server(false);
  const std::filesystem::path host = server.programFolder() / "Vyr4SchedulerHost";
  std::filesystem::copy_file(
      std::filesystem::path(VYR4_BINARY_DIR) / "scheduler" / "app" / "Vyr4SchedulerHost", host);
  ASSERT_TRUE(server.start());
  // The customer routine at start ends the host the start-up step started and starts it again:
  // an editor served by the first would lose its sequence to that restart.
  ASSERT_TRUE(server.waitForCustomerSelected(kHangDeadline)) << server.output();
  ASSERT_TRUE(waitFor([&] { return runningExecutable(host).size() == 1; }, kHangDeadline))
      << server.output();
  const std::filesystem::path customer = server.dataFolder() / "Kelvo4x-Data" / "default";
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(customer / "Vyr4ScheduleActive.kvd"); },
                      kHangDeadline));
  EXPECT_EQ(std::filesystem::file_size(customer / "Vyr4ScheduleActive.kvd"), 512u);

  std::optional<HubTestClient> editor(std::in_place);
  const int number = connectEditor(*editor, server.hubPort());
  ASSERT_GT(number, 0);
  // Asked again until the host has identified (until then the hub answers "host missing").
  std::string answer;
  ASSERT_TRUE(waitFor(
      [&] {
        editor->send(hub_frame(HubSender{29, false, 0}, 3, "ScheduleReq=1;"));
        answer = nextText(*editor, 1s);
        return !answer.empty();
      },
      kHangDeadline));
  EXPECT_EQ(answer, "ClearRepHoliday=1;");
  // A request repeated while the first answer was on its way starts the sequence again.
  while (answer == "ClearRepHoliday=1;") answer = nextText(*editor, kHangDeadline);
  EXPECT_EQ(answer, "ClearVarHoliday=1;");  // no holidays: no list messages

  // The editor goes with 512 schedules of its sequence to come. The hub tells the host, which
  // ends the sequence and lets go of the number; until then the number is not handed out. The
  // next client (under that number or another) sends the host a frame of its own and gets
  // none of those schedules, while another editor's whole sequence comes.
  editor.reset();
  const auto log = [&] { return server.log("Kelvo4_Ovano"); };
  const std::string ended =
      "Vyr4xConnection Disconnected: ConnectionID: " + std::to_string(number) + " ";
  ASSERT_TRUE(waitFor([&] { return log().find(ended) != std::string::npos; }, kHangDeadline));
  HubTestClient heir;
  const int heirNumber = connectEditor(heir, server.hubPort());
  ASSERT_GT(heirNumber, 0);
  ASSERT_TRUE(heir.send(hub_frame(HubSender{29, false, 0}, 3, "Hello=1;")));
  HubTestClient other;
  ASSERT_GT(connectEditor(other, server.hubPort()), 0);
  ASSERT_TRUE(other.send(hub_frame(HubSender{29, false, 0}, 3, "ScheduleReq=1;")));
  do {
    answer = nextText(other, kHangDeadline);
  } while (!answer.empty() && answer.rfind("SetSchedule=0511;", 0) != 0);
  EXPECT_FALSE(answer.empty()) << "the other editor's sequence ended early";
  EXPECT_EQ(nextText(heir, 1s), "") << "a new client got what the ended editor asked";

  ASSERT_TRUE(server.terminate(kHangDeadline)) << server.output();
  EXPECT_TRUE(waitFor([&] { return runningExecutable(host).empty(); }, kHangDeadline));
}

// Runs the program with `args` (headless, PUBLIC set to `publicFolder`) until it ends by
// itself; its exit status (-1 when it could not start or did not end in time) and in `output`
// what it wrote on standard output and error.
int runToEnd(const std::filesystem::path& program, std::vector<std::string> args,
             const std::filesystem::path& publicFolder, std::string& output) {
  const std::filesystem::path outFile = publicFolder / "second-host-output.txt";
  args.insert(args.begin(), {program.string(), "--headless"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string publicVar = "PUBLIC=" + publicFolder.string();
  char* envp[] = {publicVar.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (!waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, kHangDeadline)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  std::ifstream in(outFile, std::ios::binary);
  output.assign(std::istreambuf_iterator<char>(in), {});
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A second scheduler host on the folder of the running one stops at start and names it; the
// first goes on alone. A host of that kind that links beside it all the same (from a program
// that is not this one) is said once in the hub's log.
TEST(SchedulerProcess, ASecondHostOnTheSameFolderStopsAtStartAndTheHubSaysASecondHostLinked) {
  ServerProcess server(false);
  const std::filesystem::path host = server.programFolder() / "Vyr4SchedulerHost";
  std::filesystem::copy_file(
      std::filesystem::path(VYR4_BINARY_DIR) / "scheduler" / "app" / "Vyr4SchedulerHost", host);
  ASSERT_TRUE(server.start());
  // The customer routine at start ends the host the start-up step started and starts it again.
  // The server's watch ends a host that runs without its link, so the test begins once the
  // restarted one has linked.
  ASSERT_TRUE(server.waitForCustomerSelected(kHangDeadline)) << server.output();
  const auto log = [&] { return server.log("Kelvo4_Ovano"); };
  std::vector<ProcessId> running;
  ASSERT_TRUE(waitFor(
      [&] {
        running = runningExecutable(host);
        return running.size() == 1 && schedulerHostLinked(log());
      },
      kHangDeadline))
      << server.output() << log();
  // The server's own services link anew at a customer change, and the hub may read a new link
  // before the old one's end: only a second line of the scheduler kind counts here.
  const auto secondSchedulerHostSaid = [&] {
    std::istringstream lines(log());
    for (std::string line; std::getline(lines, line);) {
      if (line.find("Second host of one kind linked: ConnectionID: ") != std::string::npos &&
          line.find("Typ: Scheduler") != std::string::npos)
        return true;
    }
    return false;
  };

  const std::filesystem::path publicFolder = server.dataFolder().parent_path().parent_path();
  const std::string folder = server.customerFolder().string();
  // The second runs from a folder of its own: one beside the first would be counted by the
  // server's watch, which ends every instance when it finds two.
  const std::filesystem::path otherCopy = publicFolder / "other-install" / "Vyr4SchedulerHost";
  std::filesystem::create_directories(otherCopy.parent_path());
  std::filesystem::copy_file(host, otherCopy);
  std::string output;
  EXPECT_EQ(runToEnd(otherCopy, {"127.0.0.1", std::to_string(server.hubPort()), "0", "0", folder, "0"},
                     publicFolder, output),
            1)
      << log();
  EXPECT_NE(output.find("Vyr4SchedulerHost: cannot start: another Vyr4SchedulerHost (PID " +
                        std::to_string(running.front()) + ") already runs on the data folder " +
                        folder + "\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(runningExecutable(host), running);
  EXPECT_FALSE(secondSchedulerHostSaid()) << log();

  HubTestClient stranger;
  std::string ask;
  ASSERT_TRUE(stranger.connect(server.hubPort()));
  ASSERT_TRUE(stranger.readFrame(ask, kHangDeadline));
  ASSERT_TRUE(stranger.send(identify_answer(HubSender{29, true, 0})));
  // Whichever of the two linked first, the other is said.
  EXPECT_TRUE(waitFor(secondSchedulerHostSaid, kHangDeadline)) << log();

  ASSERT_TRUE(server.terminate(kHangDeadline)) << server.output();
}

}  // namespace
}  // namespace vyr4::test
