// The scheduler host as a process under the real central server: started by the server with
// the customer folder, linked to the hub as the host of client type 29, ended with the server.
#include <gtest/gtest.h>

#include <filesystem>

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

TEST(SchedulerProcess, RunsUnderTheServerAnswersAnEditorAndEndsWithIt) {
  ServerProcess server(false);
  const std::filesystem::path host = server.programFolder() / "Vyr4SchedulerHost";
  std::filesystem::copy_file(
      std::filesystem::path(VYR4_BINARY_DIR) / "scheduler" / "app" / "Vyr4SchedulerHost", host);
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(waitFor([&] { return runningExecutable(host).size() == 1; }, 30s)) << server.output();
  const std::filesystem::path customer = server.dataFolder() / "Kelvo4x-Data" / "default";
  ASSERT_TRUE(
      waitFor([&] { return std::filesystem::exists(customer / "Vyr4ScheduleActive.kvd"); }, 30s));
  EXPECT_EQ(std::filesystem::file_size(customer / "Vyr4ScheduleActive.kvd"), 512u);

  HubTestClient editor;
  ASSERT_TRUE(editor.connect(server.hubPort()));
  std::string frame;
  ASSERT_TRUE(editor.readFrame(frame, 30s));  // the identify request
  ASSERT_TRUE(editor.send(identify_answer(HubSender{29, false, 0})));
  // Asked again until the host has identified (until then the hub answers "host missing").
  std::string answer;
  ASSERT_TRUE(waitFor(
      [&] {
        editor.send(hub_frame(HubSender{29, false, 0}, 3, "ScheduleReq=1;"));
        answer = nextText(editor, 1s);
        return !answer.empty();
      },
      30s));
  EXPECT_EQ(answer, "ClearRepHoliday=1;");
  // A request repeated while the first answer was on its way starts the sequence again.
  while (answer == "ClearRepHoliday=1;") answer = nextText(editor, 30s);
  EXPECT_EQ(answer, "ClearVarHoliday=1;");  // no holidays: no list messages

  ASSERT_TRUE(server.terminate(20s)) << server.output();
  EXPECT_TRUE(waitFor([&] { return runningExecutable(host).empty(); }, 20s));
}

}  // namespace
}  // namespace vyr4::test
