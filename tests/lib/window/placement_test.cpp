#include "lib/window/placement.h"

#include <gtest/gtest.h>

#include <climits>

namespace vyr4::window {
namespace {

const Monitor kFullHd{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
const Monitor kRightOfIt{{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}};

TEST(KeepOnMonitor, Table) {
  struct Case {
    const char* what;
    Bounds saved;
    Bounds expected;
  };
  const Case cases[] = {
      {"inside stays", {100, 100, 800, 600}, {100, 100, 800, 600}},
      {"far left moves to the monitor's left", {-3000, 100, 800, 600}, {0, 100, 800, 600}},
      {"right edge only 4 pixels in moves", {-796, 100, 800, 600}, {0, 100, 800, 600}},
      {"right edge 5 pixels in stays", {-795, 100, 800, 600}, {-795, 100, 800, 600}},
      {"top above the monitor goes to its top", {100, -300, 800, 600}, {100, 0, 800, 600}},
      {"top below the monitor comes back onto it", {100, 1500, 800, 600}, {100, 480, 800, 600}},
      {"left beyond the monitor's right moves", {2000, 100, 800, 600}, {0, 100, 800, 600}},
      {"zero size counts as one pixel", {-3000, 100, 0, 0}, {0, 100, 0, 0}},
      // Values from a damaged placement file: no arithmetic may overflow.
      {"huge size stays", {100, 100, INT_MAX, INT_MAX}, {100, 100, INT_MAX, INT_MAX}},
      {"extreme corner comes onto the monitor",
       {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
       {0, 0, INT_MAX, INT_MAX}},
      {"far right and below", {INT_MAX, INT_MAX, 800, 600}, {0, 480, 800, 600}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keepOnMonitor(c.saved, {kFullHd}), c.expected) << c.what;
  }
}

TEST(KeepOnMonitor, SecondMonitorKeepsItsWindow) {
  const Bounds onSecond{2000, 100, 800, 600};
  EXPECT_EQ(keepOnMonitor(onSecond, {kFullHd, kRightOfIt}), onSecond);
  EXPECT_EQ(monitorOf(onSecond, {kFullHd, kRightOfIt}), 1u);
  // Nearest monitor when none holds any part.
  EXPECT_EQ(monitorOf({5000, 100, 10, 10}, {kFullHd, kRightOfIt}), 1u);
}

TEST(MaximizeOnMonitor, FirstMonitorUsesWorkAreaSecondMaximizes) {
  const Maximized first = maximizeOnMonitor({100, 100, 800, 600}, {kFullHd, kRightOfIt});
  EXPECT_EQ(first.bounds, (Bounds{0, 0, 1844, 1040}));
  EXPECT_FALSE(first.setMaximized);

  const Maximized second = maximizeOnMonitor({2000, 100, 800, 600}, {kFullHd, kRightOfIt});
  EXPECT_TRUE(second.setMaximized);
  EXPECT_EQ(second.bounds.left, 1920);
  EXPECT_EQ(second.bounds.top, 0);
}

TEST(MoveSizeTracker, ResizeAtRightEdgeMoveInsideAndMinimumSize) {
  {
    // A size from a damaged placement file neither overflows nor wraps.
    MoveSizeTracker tracker;
    Bounds form{100, 100, INT_MAX, INT_MIN};
    tracker.mouseMove(form, true, false, 10, 10);
    tracker.mouseMove(form, true, true, 30, 30);
    EXPECT_EQ(form, (Bounds{100, 100, INT_MAX, 200}));  // the bottom edge was under the mouse
  }
  {
    MoveSizeTracker tracker;
    Bounds form{100, 100, 200, 300};
    tracker.mouseMove(form, true, false, 198, 50);
    const auto r = tracker.mouseMove(form, true, true, 210, 50);
    EXPECT_TRUE(r.dragging);
    EXPECT_EQ(form.width, 212);
    EXPECT_EQ(form.left, 100);
  }
  {
    MoveSizeTracker tracker;
    Bounds form{100, 100, 200, 300};
    tracker.mouseMove(form, true, false, 50, 50);
    tracker.mouseMove(form, true, true, 62, 50);
    EXPECT_EQ(form.left, 112);
    EXPECT_EQ(form.width, 200);
    // Releasing the button ends the drag.
    EXPECT_FALSE(tracker.mouseMove(form, true, false, 62, 50).dragging);
  }
  {
    MoveSizeTracker tracker;
    Bounds form{100, 100, 300, 300};
    tracker.mouseMove(form, true, false, 298, 298);
    EXPECT_EQ(tracker.edges(), MoveSizeTracker::kRight | MoveSizeTracker::kBottom);
    tracker.mouseMove(form, true, true, 297, 297);  // the button goes down on the corner
    tracker.mouseMove(form, true, true, 100, 100);  // the edge set holds while dragging
    EXPECT_EQ(form.width, 200);
    EXPECT_EQ(form.height, 200);
  }
}

TEST(MoveSizeTracker, CursorsPerEdgeSet) {
  struct Case {
    int x, y;
    Cursor cursor;
  };
  const Case cases[] = {{100, 100, Cursor::kMove},   {198, 100, Cursor::kSizeWE},
                        {100, 198, Cursor::kSizeNS}, {198, 198, Cursor::kSizeNWSE},
                        {2, 2, Cursor::kSizeNWSE},   {198, 2, Cursor::kSizeNESW},
                        {2, 198, Cursor::kSizeNESW}};
  for (const auto& c : cases) {
    MoveSizeTracker tracker;
    Bounds form{0, 0, 200, 200};
    EXPECT_EQ(tracker.mouseMove(form, true, false, c.x, c.y).cursor, c.cursor) << c.x << "," << c.y;
  }
  MoveSizeTracker tracker;
  Bounds form{0, 0, 200, 200};
  EXPECT_EQ(tracker.mouseMove(form, false, false, 198, 198).cursor, Cursor::kDefault);
}

TEST(BitmapToRegion, SinglePixelAndRuns) {
  Bitmap bitmap{3, 3, std::vector<std::uint32_t>(9, 0xFFFFFF)};
  bitmap.pixels[4] = 0x000000;
  const Region region = bitmapToRegion(bitmap, 3, 3, false);
  ASSERT_EQ(region.rects.size(), 1u);
  EXPECT_EQ(region.rects[0], (Rect{1, 1, 2, 2}));
  EXPECT_TRUE(region.contains(1, 1));
  EXPECT_FALSE(region.contains(0, 0));

  // A run reaching the bottom of the column ends one row below the bitmap.
  Bitmap column{1, 3, {0xFFFFFF, 0x1, 0x1}};
  EXPECT_EQ(bitmapToRegion(column, 1, 3, false).rects, (std::vector<Rect>{{0, 1, 1, 4}}));
  EXPECT_TRUE(bitmapToRegion(Bitmap{}, 10, 10, true).rects.empty());
}

TEST(SmallLayoutRules, ToolBarAndLabel) {
  const auto bar = placeCaptionToolBar(60, 400, true);
  EXPECT_EQ(bar.left, 339);
  EXPECT_EQ(bar.top, 1);
  EXPECT_EQ(bar.imageIndex, 2);
  EXPECT_EQ(placeCaptionToolBar(60, 400, false).imageIndex, 3);
  EXPECT_EQ(centredLabelLeft(7, 101, 400), 149);
  EXPECT_EQ(centredLabelLeft(7, 500, 400), 7);
}

}  // namespace
}  // namespace vyr4::window
