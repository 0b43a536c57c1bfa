// The controls of the scan station's main window ("Main"): a borderless 1243 x 595 window in
// the station green with its symbols, indicators, the scan input field, the three tabs
// (check-in, check-out, data) and the picture panel above them.
// Thread: the main loop's thread (the view reads the models from its own).
#pragma once

#include "platform/forms/form.h"
#include "platform/forms/grid.h"
#include "platform/forms/page_control.h"
#include "platform/forms/symbols.h"
#include "platform/forms/text_controls.h"
#include "platform/forms/timer.h"

namespace vyr4 {

class TMainForm : public forms::Form {
 public:
  static constexpr std::uint32_t kStationGreen = 0x509F3E;
  static constexpr std::uint32_t kLinkDownRed = 0xFF214C;
  static constexpr std::uint32_t kFrameColor = 0x407021;
  static constexpr int kCheckinTab = 0;
  static constexpr int kCheckoutTab = 1;
  static constexpr int kDataTab = 2;

  TMainForm();

  forms::Image Image1{"Image1", {1213, 3, 27, 27}, forms::Symbol::kClose};
  forms::Image Image2{"Image2", {1153, 3, 27, 27}, forms::Symbol::kMinimize};
  forms::Image Image3{"Image3", {1183, 3, 27, 27}, forms::Symbol::kMaximize};
  forms::Image Image4{"Image4", {1183, 3, 27, 27}, forms::Symbol::kRestore};
  forms::Image Image5{"Image5", {1113, 3, 27, 27}, forms::Symbol::kOptions};
  forms::Label Label1{"Label1", {12, 6, 600, 24}, u"Label1"};
  forms::Label Label2{"Label2", {12, 40, 120, 18}, u"Label2"};
  forms::Label Label3{"Label3", {136, 40, 260, 18}, u"Label3"};
  forms::Label Label4{"Label4", {420, 40, 120, 18}, u"Label4"};
  forms::Label Label5{"Label5", {544, 40, 260, 18}, u"Label5"};
  forms::Label Label6{"Label6", {12, 572, 220, 18}, u"Label6"};
  // The data folder's line: what the station cannot keep there, or could not read at start.
  forms::Label Label18{"Label18", {240, 572, 990, 18}, u""};
  forms::RadioButton RadioButton1{"RadioButton1", {840, 38, 180, 20}, u"RadioButton1"};
  forms::CheckBox CheckBox1{"CheckBox1", {1030, 38, 180, 20}, u"CheckBox1"};
  forms::Button Button3{"Button3", {260, 64, 160, 26}, u"Button3"};
  forms::Edit Edit1{"Edit1", {12, 68, 40, 21}};
  forms::Panel Panel1{"Panel1", {426, 96, 390, 120}};
  forms::Image Image6{"Image6", {436, 100, 300, 110}, forms::Symbol::kPicture, false};
  forms::SpinButton SpinButton1{"SpinButton1", {790, 100, 20, 40}};
  forms::PageControl PageControl1{
      "PageControl1", {12, 222, 1219, 24}, {"TabSheet1", "TabSheet2", "TabSheet3"}};

  // Check-in tab.
  forms::Label Label7{"Label7", {20, 256, 120, 18}, u"Label7"};
  forms::Label Label8{"Label8", {150, 256, 120, 18}, u"---"};
  forms::Label Label9{"Label9", {300, 256, 120, 18}, u"Label9"};
  forms::Label Label10{"Label10", {430, 256, 200, 18}, u"---"};
  forms::Label Label11{"Label11", {20, 280, 120, 18}, u"Label11"};
  forms::Label Label12{"Label12", {660, 256, 560, 18}, u"Label12"};
  forms::Grid AdvStringGrid1{"AdvStringGrid1", {20, 304, 900, 250}, 4, 2};
  forms::Button Button1{"Button1", {940, 304, 180, 30}, u"Button1"};
  forms::Button Button2{"Button2", {940, 344, 180, 30}, u"Button2"};
  forms::Button Button4{"Button4", {940, 384, 180, 30}, u"Button4"};
  // Check-out tab.
  forms::Label Label17{"Label17", {20, 256, 120, 18}, u"Label17"};
  forms::Label Label13{"Label13", {150, 256, 870, 18}, u"Label13"};
  forms::Grid AdvStringGrid2{"AdvStringGrid2", {20, 280, 1000, 274}, 9, 2};
  forms::Button Button5{"Button5", {1040, 280, 180, 30}, u"Button5"};
  // Data tab.
  forms::Label Label14{"Label14", {20, 256, 1000, 18}, u"---"};
  forms::Grid AdvStringGrid3{"AdvStringGrid3", {20, 280, 1000, 274}, 17, 2};
  forms::Button Button6{"Button6", {1040, 280, 180, 30}, u"Button6"};
  forms::Button Button7{"Button7", {1040, 320, 180, 30}, u"Button7"};
  forms::Button Button8{"Button8", {1040, 360, 180, 30}, u"Button8"};
  forms::Button Button9{"Button9", {1040, 400, 180, 30}, u"Button9"};

  forms::Timer Timer1{"Timer1", 1000, true};
  forms::Timer Timer2{"Timer2", 1000, true};

  forms::Grid* grids[3] = {&AdvStringGrid1, &AdvStringGrid2, &AdvStringGrid3};
};

}  // namespace vyr4
