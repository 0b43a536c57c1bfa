/*
 * Exercises the form models without a display. It covers Memo line limits and echo, Grid cell
 * bounds and the revision counter, Edit and Button defaults, LoopTimerDriver driving a Timer on
 * the event loop, and Form placement. The placement tests cover owner centring, window-frame
 * margins and mouse coordinates. Revision counters let a view copy only the changes, while front
 * requests are counted on every call.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "platform/forms/form.h"
#include "platform/forms/grid.h"
#include "platform/forms/memo.h"
#include "platform/forms/text_controls.h"

namespace vyr4::forms {
namespace {

TEST(Memo, ShowsItsNameUntilWrittenEchoesAndClearsAboveLimit) {
  // A new memo holds its own name as its only line until something is written.
  Memo memo("Memo1", {});
  EXPECT_EQ(memo.lines(), std::vector<std::u16string>{u"Memo1"});
  std::vector<std::u16string> echoed;
  memo.setEcho([&](const std::string& name, const std::u16string& line) {
    EXPECT_EQ(name, "Memo1");
    echoed.push_back(line);
  });
  memo.add(u"CS-init #1");
  EXPECT_EQ(echoed, std::vector<std::u16string>{u"CS-init #1"});
  EXPECT_EQ(memo.lastLine(), u"CS-init #1");

  memo.clear();
  for (int i = 0; i < 500; ++i) memo.add(u"x");
  // Exactly 500 lines are not above the limit, so clearAbove keeps them and returns false. The
  // 501st line makes it true and empties the memo.
  EXPECT_FALSE(memo.clearAbove(500));
  memo.add(u"x");
  EXPECT_TRUE(memo.clearAbove(500));
  EXPECT_EQ(memo.lineCount(), 0u);
}

TEST(Grid, CellsOutsideTheSizeAreIgnoredAndRevisionCountsChanges) {
  // The grid has 2 columns and 3 rows, so column 2 or row 3 lies outside it. Writes there are
  // dropped and do not raise the revision.
  Grid grid("AdvStringGrid3", {}, 2, 3);
  const auto before = grid.revision();
  grid.setCell(1, 2, u"-1");
  grid.setCell(2, 0, u"ignored");
  grid.setCell(0, 3, u"ignored");
  EXPECT_EQ(grid.cell(1, 2), u"-1");
  EXPECT_EQ(grid.cell(2, 0), u"");
  EXPECT_EQ(grid.revision(), before + 1);
  grid.setCell(1, 2, u"-1");  // unchanged: no new revision
  EXPECT_EQ(grid.revision(), before + 1);

  // Shrinking to one row drops row 2. Growing back to four rows gives an empty cell, not the old
  // value.
  grid.setRowCount(1);
  EXPECT_EQ(grid.cell(1, 2), u"");
  grid.setRowCount(4);
  EXPECT_EQ(grid.cell(1, 2), u"");
}

TEST(TextControls, EditShowsNameButtonRespectsEnabled) {
  Edit edit("Edit1", {});
  EXPECT_EQ(edit.text(), u"Edit1");
  int clicks = 0;
  Button button("Button2", {}, u"Connect last System");
  button.setOnClick([&] { ++clicks; });
  button.setEnabled(false);
  // A disabled button ignores the click, so the handler does not run.
  button.click();
  EXPECT_EQ(clicks, 0);
  button.setEnabled(true);
  button.click();
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace vyr4::forms

#include "platform/forms/loop_timer_driver.h"

namespace vyr4::forms {
namespace {

TEST(LoopTimerDriver, FiresTheModelWhileEnabledAndFollowsItsChanges) {
  plat::EventLoop loop;
  LoopTimerDriver driver(loop);
  Timer model("WakeUp", 5);
  driver.bind(model);
  int ticks = 0;
  model.setOnTimer([&] {
    if (++ticks == 3) model.setEnabled(false);  // a handler may switch its own timer off
  });
  // The timer starts disabled, so 30 ms of loop time fire nothing.
  loop.runFor(std::chrono::milliseconds(30));
  EXPECT_EQ(ticks, 0);
  model.setEnabled(true);
  // The loop runs at most 200 slices of 5 ms and stops as soon as three ticks have arrived.
  for (int i = 0; i < 200 && ticks < 3; ++i) loop.runFor(std::chrono::milliseconds(5));
  EXPECT_EQ(ticks, 3);
  // After the handler disables its own timer, the driver follows that change and no further tick
  // fires.
  loop.runFor(std::chrono::milliseconds(30));
  EXPECT_EQ(ticks, 3);
}

TEST(Form, ADialogIsCentredOverItsOwnerAtEveryShowing) {
  Form owner("Main", u"Main", {100, 50, 800, 600});
  Form dialog("VyrValue", u"VyrValue", {0, 0, 538, 96});
  dialog.setVisible(false);
  dialog.ShowModal(nullptr);
  EXPECT_EQ(dialog.bounds(), (Bounds{0, 0, 538, 96}));  // no owner: where it was designed

  dialog.CloseModal();
  dialog.setOwner(owner, Position::kOwnerCentre);
  struct Case {
    Bounds owner;
    Bounds shown;
  };
  // For the first case, x = 100 + (800 - 538) / 2 = 231 and y = 50 + (600 - 96) / 2 = 302. For the
  // second, x = -1000 + (400 - 538) / 2 = -1069, and y = (301 - 96) / 2 = 102.5, which truncates
  // to 102.
  const Case cases[] = {
      {{100, 50, 800, 600}, {231, 302, 538, 96}},
      {{-1000, 0, 400, 301}, {-1069, 102, 538, 96}},  // wider than its owner: halves towards 0
  };
  for (const Case& c : cases) {
    owner.setBounds(c.owner);
    dialog.ShowModal(nullptr);
    EXPECT_EQ(dialog.bounds(), c.shown);
    dialog.CloseModal();
    // Resetting to the designed place makes each later check show that centring happened again.
    dialog.setBounds({0, 0, 538, 96});
    dialog.setVisible(true);  // shown without a modal call as well
    EXPECT_EQ(dialog.bounds(), c.shown);
    dialog.setVisible(false);
  }
}

TEST(Form, ADialogCentredAtItsFirstShowingStaysWhereTheUserLeftIt) {
  Form owner("Main", u"Main", {100, 50, 800, 600});
  Form dialog("ScanOpt", u"ScanOpt", {0, 0, 319, 191});
  dialog.setVisible(false);
  dialog.setOwner(owner, Position::kOwnerCentreFirst);
  dialog.ShowModal(nullptr);
  // x = 100 + (800 - 319) / 2 = 340 and y = 50 + (600 - 191) / 2 = 254, with both halves
  // truncated.
  EXPECT_EQ(dialog.bounds(), (Bounds{340, 254, 319, 191}));
  dialog.setBounds({700, 20, 319, 191});  // dragged away
  dialog.CloseModal();
  dialog.ShowModal(nullptr);
  // With kOwnerCentreFirst, the second showing keeps the place the user dragged it to.
  EXPECT_EQ(dialog.bounds(), (Bounds{700, 20, 319, 191}));
}

// A window manager's frame: 1 pixel at the sides and bottom, a 20-pixel title bar.
TEST(Form, TheBuiltSizeIsTheClientAreaAndASizeSetSinceIsTheOuterEdge) {
  const FrameMargins frame{1, 20, 1, 1};
  Form built("Main", u"Main", {0, 0, 400, 300});
  built.setWidth(400);  // a placement file without the form keeps the built size
  built.setFrame(frame);
  // The built size is the client area, so the frame is added on the outside: 400 + 1 + 1 = 402 and
  // 300 + 20 + 1 = 321.
  EXPECT_EQ(built.bounds(), (Bounds{0, 0, 402, 321}));
  built.setFrame({2, 2, 2, 2});  // framed anew: still the built client area
  // The new frame is added to the same 400 by 300 client area: 400 + 2 + 2 = 404 and 300 + 2 + 2 =
  // 304.
  EXPECT_EQ(built.bounds(), (Bounds{0, 0, 404, 304}));

  Form restored("Main", u"Main", {0, 0, 400, 300});
  restored.setBounds({30, 40, 402, 321});  // saved with its frame
  restored.setFrame(frame);
  // Bounds set explicitly are taken as the outer edge, so adding the frame does not grow them.
  EXPECT_EQ(restored.bounds(), (Bounds{30, 40, 402, 321}));

  // Mouse positions are reckoned from the client area, inside the frame.
  Label label("Label1", {8, 4, 100, 20}, u"");
  std::tuple<int, int> at;
  restored.setOnMouseMove([&](Control*, bool, int x, int y) { at = {x, y}; });
  // The screen point minus the form's origin (30, 40), the frame's left and top (1, 20) and the
  // label's position (8, 4) leaves 5, 6.
  restored.mouseMoveOnScreen(&label, false, 30 + 1 + 8 + 5, 40 + 20 + 4 + 6);
  EXPECT_EQ(at, (std::tuple<int, int>{5, 6}));
}

TEST(Form, CursorStayOnTopAndFrontRequestsReachTheView) {
  Form form("VyrValue", u"VyrValue", {0, 0, 538, 96});
  const auto revision = form.revision();
  form.setCursor(Cursor::kSizeNWSE);
  form.setStayOnTop(true);
  EXPECT_EQ(form.cursor(), Cursor::kSizeNWSE);
  EXPECT_TRUE(form.stayOnTop());
  // Each real change raises the revision by one, so two changes add 2.
  EXPECT_EQ(form.revision(), revision + 2);
  form.setCursor(Cursor::kSizeNWSE);  // no change, nothing to copy
  EXPECT_EQ(form.revision(), revision + 2);
  form.bringToFront();
  form.bringToFront();
  // Unlike the revision, every front request is counted, including a repeated one.
  EXPECT_EQ(form.frontRequests(), 2u);
}

}  // namespace
}  // namespace vyr4::forms
