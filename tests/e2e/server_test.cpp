// The central server as a process: start-up, a client on the hub, host programs, shutdown.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>

#include "lib/protocol/hub_frame.h"
#include "platform/process/process.h"
#include "server_process.h"

namespace vyr4::test {
namespace {

using namespace std::chrono_literals;

// Matches `part` anywhere in `text`, so log lines are found without knowing their timestamps.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ServerProcess, StartsServesAClientOnTheHubAndStopsOnSigterm) {
  ServerProcess server(false);
  ASSERT_TRUE(server.start());
  HubTestClient client;
  // The hub port opens some time after `start` returns, so connecting is retried until the
  // deadline, and the server's output is printed if it never opens.
  ASSERT_TRUE(waitFor([&] { return client.connect(server.hubPort()); }, kHangDeadline))
      << server.output();

  std::string frame;
  ASSERT_TRUE(client.readFrame(frame, kHangDeadline));
  EXPECT_EQ(frame, std::string("\x01\xFE\x01\x00\x01\xFE\x00\x00", 8));  // the identify request
  // The client identifies as kind 28 without the host flag, and then expects the server's next
  // frame about that kind.
  ASSERT_TRUE(client.send(identify_answer(HubSender{28, false, 0})));
  // Without its host the scan program is told the host is missing (type 2).
  ASSERT_TRUE(client.readFrame(frame, kHangDeadline));
  EXPECT_EQ(static_cast<std::uint8_t>(frame[4]), 2);

  // The log is read only after `terminate`, because the CloseQuery and Stop lines are written
  // during shutdown.
  EXPECT_TRUE(server.terminate(kHangDeadline)) << server.output();
  const std::string log = server.log("Kelvo4_Ovano");
  EXPECT_TRUE(contains(log, " ; Ovano - Start\r\n")) << log;
  EXPECT_TRUE(contains(log, " ; Ovano - CloseQuery\r\n")) << log;
  EXPECT_TRUE(contains(log, " ; Ovano - Stop\r\n")) << log;
  EXPECT_TRUE(contains(server.output(), "Memo1: CS-init #1")) << server.output();
}

// The pids of the stand-in host `name` of this server's installation.
std::vector<ProcessId> running(const ServerProcess& server, const std::string& name) {
  // The comparison uses the full path, so host processes of any other installation on the machine
  // are not counted.
  const std::string exe = (server.programFolder() / name).string();
  std::vector<ProcessId> pids;
  // A new snapshot is taken on each call, so every poll of `waitFor` sees the current process
  // list.
  for (const auto& entry : systemProcessList().snapshot()) {
    if (entry.exePath == exe) pids.push_back(entry.pid);
  }
  return pids;
}

TEST(ServerProcess, StartsTheSevenHostsAndTheWatchdogRestartsAKilledOne) {
  ServerProcess server(true);
  ASSERT_TRUE(server.start());
  const char* hosts[] = {"Vyr4QuvHost",  "Vyr4HistoryHost",   "Vyr4DaxHost",       "Vyr4GfxHost",
                         "Vyr4ScanHost", "Vyr4SchedulerHost", "Vyr4CommonDataHost"};
  for (const char* host : hosts) {
    // The `.args` file beside each host holds the arguments it was started with. The test waits
    // for a non-empty file so that one created but not yet written is not read.
    const auto args = server.programFolder() / (std::string(host) + ".args");
    ASSERT_TRUE(waitFor(
        [&] { return std::filesystem::exists(args) && std::filesystem::file_size(args) > 0; },
        kHangDeadline))
        << host << "\n"
        << server.output();
    std::ifstream in(args);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::string customer = (server.dataFolder() / "Kelvo4x-Data" / "default").string() + "/";
    // Line by line: hub address, hub port, two zeros, the customer folder with its trailing
    // separator, and a zero.
    EXPECT_EQ(text,
              "127.0.0.1\n" + std::to_string(server.hubPort()) + "\n0\n0\n" + customer + "\n0\n")
        << host;
  }

  // Wait until the customer routine's restarts are over: one instance of each, for a while.
  ASSERT_TRUE(
      waitFor([&] { return contains(server.output(), "Customer selected   END"); }, kHangDeadline))
      << server.output();
  // The count must settle at exactly one, because the customer routine's restarts can briefly
  // leave none or two instances.
  ASSERT_TRUE(waitFor([&] { return running(server, "Vyr4GfxHost").size() == 1; }, kHangDeadline));
  const ProcessId old = running(server, "Vyr4GfxHost").front();
  // The only instance is stopped, so the watchdog must start a replacement.
  ASSERT_TRUE(stopProcess(old, 2s));
  EXPECT_TRUE(waitFor(
      [&] {
        const auto now = running(server, "Vyr4GfxHost");
        // A different pid is also required, so the old process, while it is still listed, does not
        // count as restarted.
        return now.size() == 1 && now.front() != old;
      },
      kHangDeadline))
      << server.output();
  EXPECT_TRUE(server.terminate(kHangDeadline));
  // Host processes can outlive the server, so any that remain are stopped here and do not spill
  // into later tests.
  for (const char* host : hosts) {
    for (ProcessId pid : running(server, host)) stopProcess(pid, 2s);
  }
}

// If the file does not exist, the stream fails and the result is an empty string, which keeps a
// `contains` check false while polling.
std::string hostArguments(const ServerProcess& server, const std::string& host) {
  std::ifstream in(server.programFolder() / (host + ".args"));
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  // The search resumes one past each match, so overlapping matches count: "aa" in "aaa" gives 2.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(ServerProcess, ASettingsChangeOfCustomerRestartsTheHostsWithTheNewFolder) {
  // In technician mode no customer is selected at start: the hosts run with the default folder.
  ServerProcess server(true, true);
  ASSERT_TRUE(server.start());
  // The test waits until the first start's arguments name the default folder, and only then
  // changes the customer.
  ASSERT_TRUE(
      waitFor([&] { return contains(hostArguments(server, "Vyr4CommonDataHost"), "default"); },
              kHangDeadline))
      << server.output();

  // A settings program: client of kind 14, its commands go to the settings service.
  HubTestClient settings;
  ASSERT_TRUE(settings.connect(server.hubPort()));
  std::string frame;
  ASSERT_TRUE(settings.readFrame(frame, kHangDeadline));
  ASSERT_TRUE(settings.send(identify_answer(HubSender{14, false, 0})));
  // Both commands are text frames of type 3, sent in order on one connection: the new customer
  // name first, then execute.
  ASSERT_TRUE(settings.send(hub_frame(HubSender{14, false, 0}, 3, "set newcustr Acme")));
  ASSERT_TRUE(settings.send(hub_frame(HubSender{14, false, 0}, 3, "set execute  ")));

  const std::string acme = (server.dataFolder() / "Kelvo4x-Data" / "Acme").string() + "/";
  // No customer is chosen at start in technician mode, so the first END line comes from the
  // settings change.
  ASSERT_TRUE(waitFor([&] { return occurrences(server.output(), "Customer selected   END") >= 1; },
                      kHangDeadline))
      << server.output();
  for (const char* host : {"Vyr4QuvHost", "Vyr4SchedulerHost", "Vyr4CommonDataHost"}) {
    EXPECT_TRUE(waitFor([&] { return contains(hostArguments(server, host), acme); }, kHangDeadline))
        << host << ": " << hostArguments(server, host);
  }
  EXPECT_TRUE(contains(server.output(), "Memo1: \t Customer:     Acme")) << server.output();
  EXPECT_TRUE(server.terminate(kHangDeadline));
  // This cleanup covers all seven hosts, including the four whose arguments were not checked.
  for (const char* host : {"Vyr4QuvHost", "Vyr4HistoryHost", "Vyr4DaxHost", "Vyr4GfxHost",
                           "Vyr4ScanHost", "Vyr4SchedulerHost", "Vyr4CommonDataHost"}) {
    for (ProcessId pid : running(server, host)) stopProcess(pid, 2s);
  }
}

// A settings change names the connection and the address it came from, once, and the value
// never; the live setting follows the files.
TEST(ServerProcess, ASettingsChangeIsLoggedWithItsClientsAddress) {
  ServerProcess server(false);
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(server.waitForCustomerSelected(kHangDeadline)) << server.output();
  HubTestClient settings;
  ASSERT_TRUE(
      waitFor([&] { return settings.connect(server.hubPort(), "127.0.0.7"); }, kHangDeadline));
  std::string frame;
  ASSERT_TRUE(settings.readFrame(frame, kHangDeadline));
  ASSERT_TRUE(settings.send(identify_answer(HubSender{14, false, 0})));
  // The change is sent as a begin, one value, and execute.
  for (const char* command : {"set begin    ", "set smtppwd  S3cret-Mail", "set execute  "})
    ASSERT_TRUE(settings.send(hub_frame(HubSender{14, false, 0}, 3, command)));
  const auto log = [&] { return server.log("Kelvo4_Ovano"); };
  // The execute line is awaited first. The counts below are checked only after it, so they are not
  // read while lines may still be missing.
  ASSERT_TRUE(waitFor([&] { return contains(log(), ";addr=127.0.0.7;execute;customer=default;"); },
                      kHangDeadline))
      << log();
  EXPECT_EQ(occurrences(log(), ";addr=127.0.0.7;set=smtppwd;"), 1) << log();
  EXPECT_EQ(occurrences(log(), "Change;Settings;con="), 2) << log();
  // The password value must never reach the log, only the name of the setting.
  EXPECT_FALSE(contains(log(), "S3cret-Mail"));
  EXPECT_TRUE(server.terminate(kHangDeadline)) << server.output();
}

// A settings program (client kind 14) whose commands the settings service answers.
class SettingsClient {
 public:
  // True once the settings service answered a question.
  bool open(int hubPort) {
    std::string frame;
    if (!waitFor([&] { return client_.connect(hubPort); }, kHangDeadline) ||
        !client_.readFrame(frame, kHangDeadline))
      return false;
    if (!client_.send(identify_answer(HubSender{14, false, 0}))) return false;
    // Each attempt asks for the hub port and reads frames for up to 500 ms each. A reply whose
    // text after the 8-byte header carries "set vyr4port " shows that the settings service is
    // serving this client. Otherwise the question is asked again.
    return waitFor(
        [&] {
          command("get vyr4port ");
          while (client_.readFrame(frame, 500ms)) {
            if (contains(frame.substr(8), "set vyr4port ")) return true;
          }
          return false;
        },
        kHangDeadline);
  }
  bool command(const std::string& text) {
    // Every command goes out as a type-3 frame from kind 14.
    return client_.send(hub_frame(HubSender{14, false, 0}, 3, text));
  }

 private:
  HubTestClient client_;
};

// Every way the server is closed ends the process with its window exactly as headless.
TEST(ServerProcess, WithAWindowEveryClosePathEndsTheProcess) {
  struct Case {
    const char* name;
    std::function<void(ServerProcess&, SettingsClient&)> close;
  };
  // Each case closes the server a different way: by a signal, by moving the hub port, or by an
  // update request.
  const Case cases[] = {
      {"SIGTERM", [](ServerProcess& server, SettingsClient&) { ::kill(server.pid(), SIGTERM); }},
      {"hub port changed",
       [](ServerProcess&, SettingsClient& settings) {
         settings.command("set begin    ");
         settings.command("set vyr4port " + std::to_string(freeLoopbackPort()));
         settings.command("set execute  ");
       }},
      {"remote update",
       [](ServerProcess&, SettingsClient& settings) { settings.command("set Update   "); }},
  };
  // Each case gets its own server, because every case ends the process.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerProcess server(false);
    ASSERT_TRUE(server.start(ServerProcess::Display::kOffscreenWindow));
    SettingsClient settings;
    ASSERT_TRUE(settings.open(server.hubPort())) << server.output();
    c.close(server, settings);
    EXPECT_TRUE(server.waitForExit(kHangDeadline)) << server.output();
    const std::string log = server.log("Kelvo4_Ovano");
    EXPECT_TRUE(contains(log, " ; Ovano - CloseQuery\r\n")) << log;
    EXPECT_TRUE(contains(log, " ; Ovano - Stop\r\n")) << log;
  }
}

// A PUBLIC that names no folder stops the start with a message that names it, instead of data
// written into the current folder.
TEST(ServerProcess, APublicFolderThatDoesNotExistStopsTheStart) {
  ServerProcess server(false);
  // The folder is placed beside the prepared data under a name that exists nowhere, so the
  // server's check must reject it.
  const std::filesystem::path missing = server.dataFolder().parent_path().parent_path() / "typo";
  server.setPublic(missing);
  ASSERT_TRUE(server.start());
  // The process must end by itself with status 1, rather than run or hang.
  EXPECT_EQ(server.exitStatus(kHangDeadline), 1);
  EXPECT_TRUE(contains(server.output(), "PUBLIC names \"" + missing.string() + "\""))
      << server.output();
  // The server must not create the named folder.
  EXPECT_FALSE(std::filesystem::exists(missing));
  // The program folder must hold only the two installed files, so the start wrote nothing there.
  for (const auto& entry : std::filesystem::directory_iterator(server.programFolder())) {
    EXPECT_TRUE(entry.path().filename() == "Vyr4Ovano" ||
                entry.path().filename() == "Vyr4xOvano_dflt.ini")
        << entry.path();
  }
}

}  // namespace
}  // namespace vyr4::test
