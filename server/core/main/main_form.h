// The controls of the central server's main window, as the operator sees them: connection
// counts, buttons, the customer name, the connection list, the statistics grid and two logs.
// A plain model (see platform/forms); the window's logic lives in TMain.
// Thread: the main loop's thread changes it; a view reads it from the GUI thread.
#pragma once

#include "platform/forms/form.h"
#include "platform/forms/grid.h"
#include "platform/forms/memo.h"
#include "platform/forms/text_controls.h"
#include "platform/forms/timer.h"

namespace vyr4 {

class MainForm : public forms::Form {
 public:
  static constexpr char16_t kCaption[] = u"Kelvo IV - Communicator";
  static constexpr int kClientWidth = 1341;
  static constexpr int kClientHeight = 602;

  MainForm();

  forms::LabeledEdit LabeledEdit1{"LabeledEdit1", {8, 24, 121, 21}, u"CAN-Server-Connections:"};
  forms::LabeledEdit LabeledEdit2{"LabeledEdit2", {8, 72, 121, 21}, u"Vyr-Server-Connections:"};
  forms::Button Button1{"Button1", {8, 107, 121, 25}, u"Start Host-Config"};
  forms::Button Button2{"Button2", {8, 138, 121, 25}, u"Connect last System"};
  forms::Edit Edit1{"Edit1", {8, 169, 121, 21}};
  forms::Edit Edit2{"Edit2", {8, 196, 121, 21}};
  forms::Grid AdvStringGrid1{"AdvStringGrid1", {135, 24, 442, 475}, 5, 1};
  forms::Grid AdvStringGrid2{"AdvStringGrid2", {135, 520, 442, 74}, 5, 1};
  forms::Grid AdvStringGrid3{"AdvStringGrid3", {583, 24, 143, 570}, 2, 256};
  forms::Memo Memo1{"Memo1", {732, 8, 305, 586}};
  forms::Memo Memo2{"Memo2", {1043, 8, 290, 586}};

  forms::Timer Startup{"Startup", 1000};
  forms::Timer Timer1{"Timer1", 1000};
  forms::Timer WakeUp{"WakeUp", 15};
};

}  // namespace vyr4
