// The scheduler host as a process under the real central server: started by the server with
// the customer folder, linked to the hub as the host of client type 29, ended with the server.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace
}  // namespace vyr4::test
