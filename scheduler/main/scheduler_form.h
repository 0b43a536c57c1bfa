// The controls of the scheduler host's window: the log, the two link boxes, the status grid
// (schedule number and "On"/"Off" per schedule), the two holiday lists with their labels and
// the window's timers. A plain model (see
// platform/forms); the window's logic lives in TMain.
// Thread: the main loop's thread changes it; a view reads it from the GUI thread.
#pragma once

#include "platform/forms/form.h"
#include "platform/forms/grid.h"
#include "platform/forms/list_box.h"
#include "platform/forms/memo.h"
#include "platform/forms/text_controls.h"
#include "platform/forms/timer.h"

namespace vyr4::scheduler {

class SchedulerForm : public forms::Form {
 public:
  static constexpr char16_t kCaption[] = u"Lumora4 Scheduler Host";
  static constexpr int kGridRows = 513;  // the heads and one row per schedule

  SchedulerForm() : forms::Form("Main", kCaption, {0, 0, 720, 560}) {
    addControl(CheckBox1);
    addControl(CheckBox2);
    addControl(StringGrid1);
    addControl(Memo1);
    addControl(Label1);
    addControl(ListBox1);
    addControl(Label2);
    addControl(ListBox2);
    StringGrid1.setFixedRows(1);
  }

  forms::CheckBox CheckBox1{"CheckBox1", {8, 8, 140, 17}, u"Host-Connection 1"};
  forms::CheckBox CheckBox2{"CheckBox2", {8, 31, 140, 17}, u"Host-Connection 2"};
  forms::Grid StringGrid1{"StringGrid1", {8, 56, 180, 496}, 2, kGridRows};
  forms::Memo Memo1{"Memo1", {196, 8, 316, 544}};
  forms::Label Label1{"Label1", {520, 8, 192, 17}, u"Annually recurring holidays"};
  forms::ListBox ListBox1{"ListBox1", {520, 28, 192, 244}};
  forms::Label Label2{"Label2", {520, 288, 192, 17}, u"Variable Holidays"};
  forms::ListBox ListBox2{"ListBox2", {520, 308, 192, 244}};

  forms::Timer Boot{"Boot", 1000};
  forms::Timer Timer1{"Timer1", 1000};
  forms::Timer SendMa{"SendMa", 10};
  // The waits before the window closes itself (5000 ms, 1000 ms); one tick closes it.
  forms::Timer CloseDelay{"CloseDelay", 1000};
};

}  // namespace vyr4::scheduler
