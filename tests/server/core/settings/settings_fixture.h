// A settings service on a machine of its own: PUBLIC points into a fresh folder, so the data
// directory, Vyr4x.ini, the default data root and the log folder all live there. The main
// window and the hub link are recording fakes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/text/convert.h"
#include "lib/time/clock.h"
#include "server/core/settings/settings_server.h"
#include "tests/server/core/settings/temp_folder.h"

namespace vyr4::settings_test {

// Records every call from the server in the public vectors, in call order. StartProgram always
// reports success. RemoteAddress answers from addresses and, through the map's operator[], inserts
// an empty entry for an unknown connection.
class FakeOwner : public SettingsOwner {
 public:
  void CustomerSelected(int flag) override { selected.push_back(flag); }
  void AddOperatorLine(const std::u16string& line) override { lines.push_back(line); }
  void ShowCustomer(const std::u16string& name) override { shown.push_back(name); }
  ConnectionDisplay GetConnectionDisplay() override { return display; }
  void StopProgram(const std::string& executable) override {
    programs.push_back("stop " + executable);
  }
  bool StartProgram(const std::string& executable, const std::vector<std::string>& args) override {
    std::string line = "start " + executable;
    for (const std::string& arg : args) line += " " + arg;
    programs.push_back(line);
    return true;
  }
  void CloseServer() override { programs.push_back("close"); }
  std::string RemoteAddress(int connection) override { return addresses[connection]; }

  std::vector<int> selected;
  std::vector<std::u16string> lines;
  std::vector<std::u16string> shown;
  std::vector<std::string> programs;
  ConnectionDisplay display;
  std::map<int, std::string> addresses;
};

// Reports the connection state held in state and records each sent payload.
class FakeSender : public SettingsSender {
 public:
  int Connected() const override { return state; }
  void SendText(const std::string& payload) override { sent.push_back(payload); }
  int state = 3;
  std::vector<std::string> sent;
};

class SettingsFixture : public ::testing::Test {
 protected:
  // Sets PUBLIC before any server is made, so every path the server derives from it lands in the
  // temporary folder. It also places a default settings file with a known password in the program
  // folder.
  SettingsFixture() {
    ::setenv("PUBLIC", public_.path().c_str(), 1);
    std::filesystem::create_directories(defaults_);
    WriteBytes(defaults_ / "Vyr4xOvano_dflt.ini", "[Ovano]\r\nPassword=1234509876\r\n");
  }

  // Each call builds a new server on owner_, which as a fixture member outlives it, with the
  // program folder as the only default folder and with the manual clock.
  std::unique_ptr<TSettingsServer> MakeServer() {
    SettingsServerOptions options;
    options.default_folders = {Text(defaults_)};
    options.clock = &clock_;
    return std::make_unique<TSettingsServer>(owner_, options);
  }
  // Folder text as the server keeps it, with a trailing slash, so it compares equal to fields such
  // as DBDir.
  static std::u16string Text(const std::filesystem::path& folder) {
    return utf2uni(folder.string() + "/");
  }
  std::filesystem::path DataDir() const { return public_.path() / "Kelvo" / "Kelvo4x"; }
  std::filesystem::path IniFile() const { return DataDir() / "Vyr4x.ini"; }
  std::filesystem::path Root() const { return DataDir() / "Kelvo4x-Data"; }
  void WriteIni(const std::string& text) {
    std::filesystem::create_directories(DataDir());
    WriteBytes(IniFile(), text);
  }
  // All log files joined in directory iteration order; empty when the log folder does not exist.
  std::string LogText() const {
    std::string all;
    const std::filesystem::path logs = DataDir() / "Kelvo-Logfiles";
    if (!std::filesystem::exists(logs)) return all;
    for (const auto& entry : std::filesystem::directory_iterator(logs))
      all += ReadBytes(entry.path());
    return all;
  }
  // Permission bits of a file; if stat fails, the zeroed struct gives 0.
  static unsigned Mode(const std::filesystem::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_mode & 0777;
  }

  TempFolder public_;
  // Initialized from public_, so public_ must stay declared before it.
  std::filesystem::path defaults_ = public_.path() / "program";
  FakeOwner owner_;
  ManualClock clock_{46000.5, 1000};
};

}  // namespace vyr4::settings_test
