/*
 * Tests the geometry rules behind window placement. keepOnMonitor moves saved bounds back within
 * reach of a monitor without changing their size; monitorOf and maximizeOnMonitor pick a monitor
 * and fill it. MoveSizeTracker turns mouse moves into moving, edge resizing and a choice of
 * cursor, while bitmapToRegion and two layout helpers compute shapes and positions. Several cases
 * use INT_MIN and INT_MAX to show that the arithmetic survives damaged input.
 */
#include "lib/window/placement.h"

#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>

#include "platform/forms/grid.h"
#include "platform/forms/symbols.h"
#include "platform/forms/text_controls.h"

namespace vyr4::window {
namespace {

// The first monitor's work area stops 40 pixels above its bottom, and the second monitor starts at
// x 1920, directly to its right.
const Monitor kFullHd{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
const Monitor kRightOfIt{{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}};

TEST(KeepOnMonitor, Table) {
  struct Case {
    const char* what;
    Bounds saved;
    Bounds expected;
  };
  // With a width of 800, a left of -796 leaves the right edge 4 pixels in, so it moves; -795
  // leaves it 5 in, so it stays. A top below the monitor comes to 480, putting the bottom at 1080,
  // and a top of 1070 comes up to 1050, 30 above the bottom.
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
      {"title bar cut by the monitor's bottom comes up",
       {100, 1070, 800, 600},
       {100, 1050, 800, 600}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keepOnMonitor(c.saved, {kFullHd}), c.expected) << c.what;
  }
}

TEST(KeepOnMonitor, SecondMonitorKeepsItsWindow) {
  const Bounds onSecond{2000, 100, 800, 600};
  EXPECT_EQ(keepOnMonitor(onSecond, {kFullHd, kRightOfIt}), onSecond);
  // x 2000 lies past the first monitor's end at 1920, so the window is on index 1 and stays. x
  // 5000 is on neither monitor, and the second, spanning 1920 to 3200, is the nearer.
  EXPECT_EQ(monitorOf(onSecond, {kFullHd, kRightOfIt}), 1u);
  // Nearest monitor when none holds any part.
  EXPECT_EQ(monitorOf({5000, 100, 10, 10}, {kFullHd, kRightOfIt}), 1u);
}

TEST(KeepOnMonitor, TheTitleBarIsAlwaysOnSomeScreen) {
  const Monitor lowerRight{{1920, 600, 1280, 1024}, {1920, 600, 1280, 1024}};
  const std::vector<Monitor> pair{kFullHd, lowerRight};
  // The second monitor starts 600 lower, which leaves uncovered corners. Each saved bounds,
  // including ones in those gaps, must come back with its title bar on some screen and its width
  // unchanged.
  const Bounds saved[] = {{-670, -133, 1243, 595}, {1950, 100, 800, 600}, {1900, 1075, 800, 600},
                          {100, 1070, 800, 600},   {3190, 700, 800, 600}, {-3000, 2000, 10, 10}};
  for (const Bounds& b : saved) {
    const Bounds restored = keepOnMonitor(b, pair);
    EXPECT_TRUE(titleBarOnScreen(restored, pair)) << b.left << "," << b.top;
    EXPECT_EQ(restored.width, b.width);
  }
  const Bounds onBoth{1900, 700, 800, 600};  // 20 pixels of its title bar on the first one
  // A window split across both monitors stays where it is when part of its title bar lies on one
  // of them.
  EXPECT_EQ(keepOnMonitor(onBoth, pair), onBoth);
}

TEST(MaximizeOnMonitor, FirstMonitorUsesWorkAreaSecondMaximizes) {
  const Maximized first = maximizeOnMonitor({100, 100, 800, 600}, {kFullHd, kRightOfIt});
  EXPECT_EQ(first.bounds, (Bounds{0, 0, 1844, 1040}));
  // On the first monitor the result is the work area, with setMaximized false; on the second,
  // setMaximized is true and the bounds start at the monitor's origin.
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
    // Mouse positions are relative to the form here. 198 of a width of 200 lies on the right edge,
    // so a move of 12 widens the form to 212 and keeps its left.
    tracker.mouseMove(form, true, false, 198, 50);
    const auto r = tracker.mouseMove(form, true, true, 210, 50);
    EXPECT_TRUE(r.dragging);
    EXPECT_EQ(form.width, 212);
    EXPECT_EQ(form.left, 100);
  }
  {
    MoveSizeTracker tracker;
    Bounds form{100, 100, 200, 300};
    // 50,50 lies inside the form, so the same kind of drag moves it by 12 without resizing it.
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
    // Dragging the corner by -197 would leave 103, yet both sides end at 200, a lower bound on the
    // size.
    EXPECT_EQ(form.width, 200);
    EXPECT_EQ(form.height, 200);
  }
}

// A borderless window dragged as the programs do it: every mouse move the view reports (screen
// positions, over the window or one of its controls) goes through the form to the tracker.
TEST(MoveSizeTracker, ADragMovesTheWindowByTheMouseWhereverItStarts) {
  class Window : public forms::Form {
   public:
    Window() : forms::Form("Main", u"Main", {100, 100, 1243, 595}) {
      for (forms::Control* c : std::initializer_list<forms::Control*>{&title, &symbol, &indicator,
                                                                      &scan, &button, &grid})
        addControl(*c);
    }
    forms::Label title{"Label1", {12, 6, 600, 24}, u"Vyr4ScanApp"};
    forms::Image symbol{"Image1", {1213, 3, 27, 27}, forms::Symbol::kClose};
    forms::RadioButton indicator{"RadioButton1", {840, 38, 180, 20}, u"Hub"};
    forms::Edit scan{"Edit1", {12, 68, 40, 21}};
    forms::Button button{"Button3", {260, 64, 160, 26}, u"User"};
    forms::Grid grid{"AdvStringGrid1", {20, 304, 900, 250}, 4, 2};
  };
  struct Case {
    const char* what;
    forms::Control* (*sender)(Window&);
    int offsetX, offsetY;  // where in the sender the button goes down
    bool moves;
  };
  const Case cases[] = {
      {"the window's surface", [](Window&) -> forms::Control* { return nullptr; }, 700, 140, true},
      {"the title label", [](Window& w) -> forms::Control* { return &w.title; }, 50, 10, true},
      {"a symbol", [](Window& w) -> forms::Control* { return &w.symbol; }, 10, 10, true},
      {"the indicator", [](Window& w) -> forms::Control* { return &w.indicator; }, 60, 8, true},
      {"the scan field", [](Window& w) -> forms::Control* { return &w.scan; }, 10, 10, false},
      {"a button", [](Window& w) -> forms::Control* { return &w.button; }, 20, 10, false},
      {"a grid", [](Window& w) -> forms::Control* { return &w.grid; }, 40, 40, false},
  };
  for (const Case& c : cases) {
    Window window;
    MoveSizeTracker tracker;
    // The handler tells the tracker whether the sender is the window itself, then gives the window
    // whatever bounds the tracker produced.
    window.setOnMouseMove([&](forms::Control* sender, bool left, int x, int y) {
      Bounds b = window.bounds();
      tracker.mouseMove(b, sender == nullptr, left, x, y);
      window.setBounds(b);
    });
    // The mouse rests over the window's surface first, far from where the drag starts.
    window.mouseMoveOnScreen(nullptr, false, 100 + 1000, 100 + 500);
    forms::Control* sender = c.sender(window);
    const Bounds at = sender != nullptr ? sender->bounds() : Bounds{};
    const int startX = 100 + at.left + c.offsetX;
    const int startY = 100 + at.top + c.offsetY;
    window.mouseMoveOnScreen(sender, false, startX, startY);
    // A drag of 30,10 in three moves; the sender keeps the mouse while the button is held.
    for (int step = 1; step <= 3; ++step)
      window.mouseMoveOnScreen(sender, true, startX + 10 * step, startY + 10 * step / 3);
    // Through integer division the held moves reached offsets 10,3, then 20,6, then 30,10; this
    // release at 30,10 ends the drag.
    window.mouseMoveOnScreen(sender, false, startX + 30, startY + 10);
    // Drags from the surface, title, symbol or indicator move the window by 30,10; drags starting
    // on the edit, button or grid leave it at 100,100.
    const Bounds expected = c.moves ? Bounds{130, 110, 1243, 595} : Bounds{100, 100, 1243, 595};
    EXPECT_EQ(window.bounds(), expected) << c.what;
  }
}

TEST(MoveSizeTracker, CursorsPerEdgeSet) {
  struct Case {
    int x, y;
    Cursor cursor;
  };
  // On a 200 by 200 form, 2 or 198 counts as an edge and 100 does not. A single edge picks a
  // west-east or north-south cursor, the top-left and bottom-right corners NWSE, the other two
  // corners NESW, and the inside the move cursor.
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
  // With the first argument false the cursor is the default, even on a corner.
  EXPECT_EQ(tracker.mouseMove(form, false, false, 198, 198).cursor, Cursor::kDefault);
}

TEST(BitmapToRegion, SinglePixelAndRuns) {
  Bitmap bitmap{3, 3, std::vector<std::uint32_t>(9, 0xFFFFFF)};
  bitmap.pixels[4] = 0x000000;
  const Region region = bitmapToRegion(bitmap, 3, 3, false);
  ASSERT_EQ(region.rects.size(), 1u);
  // With the last argument false, pixels of 0xFFFFFF stay out of the region. The one other pixel,
  // at 1,1, becomes the rectangle from 1,1 to 2,2, with right and bottom exclusive.
  EXPECT_EQ(region.rects[0], (Rect{1, 1, 2, 2}));
  EXPECT_TRUE(region.contains(1, 1));
  EXPECT_FALSE(region.contains(0, 0));

  // A run reaching the bottom of the column ends one row below the bitmap.
  Bitmap column{1, 3, {0xFFFFFF, 0x1, 0x1}};
  EXPECT_EQ(bitmapToRegion(column, 1, 3, false).rects, (std::vector<Rect>{{0, 1, 1, 4}}));
  // An empty bitmap gives no rectangles, even when 10 by 10 is asked for.
  EXPECT_TRUE(bitmapToRegion(Bitmap{}, 10, 10, true).rects.empty());
}

TEST(SmallLayoutRules, ToolBarAndLabel) {
  const auto bar = placeCaptionToolBar(60, 400, true);
  // 339 equals 400 - 60 - 1, and the flag chooses image 2 or image 3.
  EXPECT_EQ(bar.left, 339);
  EXPECT_EQ(bar.top, 1);
  EXPECT_EQ(bar.imageIndex, 2);
  EXPECT_EQ(placeCaptionToolBar(60, 400, false).imageIndex, 3);
  // (400 - 101) / 2 is 149 in integer division; a label wider than 400 keeps the given left of 7.
  EXPECT_EQ(centredLabelLeft(7, 101, 400), 149);
  EXPECT_EQ(centredLabelLeft(7, 500, 400), 7);
}

}  // namespace
}  // namespace vyr4::window
