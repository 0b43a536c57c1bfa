/*
 * Builds the main window: Button2 starts disabled, and every control except the timers is
 * registered with the form.
 */
#include "server/core/main/main_form.h"

namespace vyr4 {

MainForm::MainForm()
    : forms::Form("Main", kCaption, {0, 0, kClientWidth, kClientHeight}) {
  Button2.setEnabled(false);
  // Column 0 shows a statistic's slot number and column 1 its value.
  AdvStringGrid3.setColWidth(0, 36);
  AdvStringGrid3.setColWidth(1, 123);
  for (forms::Control* control :
       std::initializer_list<forms::Control*>{&LabeledEdit1, &LabeledEdit2, &Button1, &Button2, &Edit1,
                                              &Edit2, &AdvStringGrid1, &AdvStringGrid2, &AdvStringGrid3,
                                              &Memo1, &Memo2}) {
    addControl(*control);
  }
}

}  // namespace vyr4
