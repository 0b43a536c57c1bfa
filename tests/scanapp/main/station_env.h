// The scan station under test: TMain in a temporary PUBLIC folder with an injected clock and
// process list, the scan routines recorded, the program's end counted; and hub peers (the
// fake scan host and user service) as real hub clients.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/hubclient/hub_client_link.h"
#include "lib/hubclient/vyr4x_ovconnect.h"
#include "lib/text/convert.h"
#include "platform/process/process.h"
#include "scanapp/main/scan_main.h"
#include "tests/fixtures/hang_deadline.h"
#include "tests/lib/basic/basic_env.h"

namespace vyr4::test {

using namespace std::chrono_literals;

inline bool pumpUntil(plat::EventLoop& loop, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kHangDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    loop.runFor(5ms);
  }
  return true;
}

class Processes final : public ProcessList {
 public:
  std::vector<ProcessEntry> snapshot() const override { return entries; }
  std::vector<ProcessEntry> entries{{4711, "/opt/kelvo/Kelvo4", "Kelvo4"}};
};

// TMain with the scans its tabs were handed recorded.
class Station : public TMain {
 public:
  using TMain::TMain;
  void ProcessCheckinScan(const std::u16string& scan) override {
    scans.push_back(u"in:" + scan);
    TMain::ProcessCheckinScan(scan);
  }
  void ProcessCheckoutScan(const std::u16string& scan) override {
    scans.push_back(u"out:" + scan);
    TMain::ProcessCheckoutScan(scan);
  }
  std::vector<std::u16string> scans;
};

// A hub client host of the given kind, keeping the text and login frames it receives.
class HubPeer {
 public:
  HubPeer(plat::EventLoop& loop, std::uint8_t kind) : link_(loop, component) {
    component.ClTyp = kind;
    component.IsServer = true;
    component.OnDataAvailable = [this](TVyr4xOvConnect& c) {
      vyr4csdatamsg msg;
      while (c.getdata(msg) >= 0) frames.push_back(msg);
    };
  }
  bool connect(plat::EventLoop& loop, std::uint16_t port) {
    return link_.connect("127.0.0.1", port) &&
           pumpUntil(loop, [this] { return component.Connected() == 3; });
  }
  bool disconnect(plat::EventLoop& loop) {
    link_.disconnect();
    return pumpUntil(loop, [this] { return component.Connected() == 0; });
  }
  bool send(std::uint8_t type, const std::string& data, std::uint16_t to) {
    component.ConID = to;
    return link_.send(component.typeout(type, data));
  }
  std::vector<std::string> texts(std::uint8_t type) const {
    std::vector<std::string> out;
    for (const auto& f : frames) {
      if (f.msgtype == type) out.push_back(f.data);
    }
    return out;
  }
  // The activity text of each login-and-activity frame (after ";App=ScanApp;").
  std::vector<std::string> activities() const {
    std::vector<std::string> out;
    for (const auto& data : texts(10)) {
      const auto at = data.find(";App=ScanApp;");
      if (at != std::string::npos) out.push_back(data.substr(at + 13, data.size() - at - 14));
    }
    return out;
  }

  TVyr4xOvConnect component;
  std::vector<vyr4csdatamsg> frames;

 private:
  HubClientLink link_;
};

class StationTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    std::filesystem::create_directories(dir_ / "pub");
    std::filesystem::create_directories(dir_ / "home");
    pub_.emplace("PUBLIC", path("pub"));
    data_ = dir_ / "pub" / "Kelvo" / "Kelvo4x";
    std::filesystem::create_directories(data_);
  }
  void TearDown() override {
    station_.reset();
    TempFolderTest::TearDown();
  }

  Station& make(std::vector<std::u16string> args = {}) {
    ScanProgramDeps deps{loop_,
                         clock_,
                         processes_,
                         std::move(args),
                         [this] { ++quits_; },
                         utf2uni((dir_ / "home" / "Vyr4ScanApp").string()),
                         {}};
    station_ = std::make_unique<Station>(std::move(deps));
    station_->setOperatorEcho([this](const std::u16string& line) { echoed_.push_back(line); });
    return *station_;
  }
  // Start-up with the user dialog closed by Escape (nothing changed).
  Station& started(std::vector<std::u16string> args = {}) {
    Station& s = make(std::move(args));
    s.FormActivate();
    s.keyboard().type(forms::escapeKey());
    return s;
  }
  std::filesystem::path iniFile() const { return data_ / "Vyr4ScanApp.ini"; }
  // A code as the scanner types it: its characters, then Enter.
  static void typeScan(Station& s, const std::u16string& code) {
    for (char16_t c : code) s.keyboard().type(forms::charKey(c));
    s.keyboard().type(forms::enterKey());
  }

  plat::EventLoop loop_;
  ManualClock clock_{46000.5, 1000};
  Processes processes_;
  std::optional<testing::ScopedEnv> pub_;
  std::filesystem::path data_;
  int quits_ = 0;
  std::vector<std::u16string> echoed_;  // every station's operator lines, from its start
  std::unique_ptr<Station> station_;
};

}  // namespace vyr4::test
