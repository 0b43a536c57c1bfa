/*
 * Tests saving a form's bounds and window state to an INI file, and restoring them corrected onto
 * a monitor. It also covers giving up a failing save by the clock, and maximizing. Each test works
 * in a temporary directory named after the process and removed afterwards, with one 1920 by 1080
 * monitor whose work area is 1040 high.
 */
#include "lib/window/form_placement.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vyr4::window {
namespace {

namespace fs = std::filesystem;

class FormPlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("placement-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    const std::string path = (dir_ / "Vyr4Ovano.ini").string();
    file_ = std::u16string(path.begin(), path.end());
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string fileText() const {
    std::ifstream in(dir_ / "Vyr4Ovano.ini", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
  std::u16string file_;
  ManualClock clock_;
  const std::vector<Monitor> monitors_{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
};

TEST_F(FormPlacementTest, SaveWritesTheFiveKeysAndRestoreBringsThemBack) {
  forms::Form saved("Main", u"", {120, 80, 900, 500});
  saved.setWindowState(forms::WindowState::kMaximized);
  ASSERT_TRUE(SaveFormPlacement(saved, file_, clock_));
  // Keys go out in the order Top, Left, Width, Height, WindowsState with CRLF line ends, and the
  // maximized state is stored as 2.
  EXPECT_EQ(fileText(), "[Main]\r\nTop=80\r\nLeft=120\r\nWidth=900\r\nHeight=500\r\nWindowsState=2\r\n");

  forms::Form restored("Main", u"", {0, 0, 300, 200});
  RestoreFormPlacement(restored, file_, monitors_);
  EXPECT_EQ(restored.bounds(), (forms::Bounds{120, 80, 900, 500}));
  EXPECT_EQ(restored.windowState(), forms::WindowState::kMaximized);
}

TEST_F(FormPlacementTest, MissingFileKeepsTheFormOnlyCorrectedOntoItsMonitor) {
  forms::Form form("Other", u"", {-3000, 100, 800, 600});
  RestoreFormPlacement(form, file_, monitors_);
  // Without a file the size is kept, and only the left edge moves from -3000 onto the monitor.
  EXPECT_EQ(form.bounds(), (forms::Bounds{0, 100, 800, 600}));
}

// The retries end after the retry time on the clock, and also when the clock stands still (a
// program driven by a clock of its own, as in the simulations): never a loop without end.
TEST_F(FormPlacementTest, SaveGivesUpAfterTheRetryTime) {
  forms::Form form("Main", u"", {1, 2, 3, 4});
  const std::string blocked = (dir_ / "missing-folder" / "x.ini").string();
  // Each tick read adds step and is counted, so the test can see how long and how often the save
  // retried.
  struct SteppingClock : Clock {
    explicit SteppingClock(std::uint32_t step) : step(step) {}
    double now() const override { return 0; }
    std::uint32_t tick() const override {
      ++reads;
      return ticks += step;
    }
    const std::uint32_t step;
    mutable std::uint32_t ticks = 0;
    mutable std::uint32_t reads = 0;
  };
  const std::u16string file(blocked.begin(), blocked.end());
  SteppingClock moving(100);
  // A folder that does not exist makes every write fail. With 100 per read and a retry time of
  // 1000, the save ends once ticks pass 1000, after at most 12 readings.
  EXPECT_FALSE(SaveFormPlacement(form, file, moving, 1000));
  EXPECT_GT(moving.ticks, 1000u);
  EXPECT_LE(moving.reads, 12u);
  SteppingClock standing(0);
  EXPECT_FALSE(SaveFormPlacement(form, file, standing, 100));
  EXPECT_EQ(standing.reads, 11u);  // the first reading and one after each of 10 tries
}

TEST_F(FormPlacementTest, MaximizeOnTheFirstMonitorUsesItsWorkArea) {
  forms::Form form("Main", u"", {100, 100, 800, 600});
  MaximizeForm(form, monitors_);
  // The work area sets the height of 1040, and the state stays kNormal: the bounds alone do the
  // maximizing.
  EXPECT_EQ(form.bounds(), (forms::Bounds{0, 0, 1844, 1040}));
  EXPECT_EQ(form.windowState(), forms::WindowState::kNormal);
}

}  // namespace
}  // namespace vyr4::window
