/*
 * Builds the main window: every control is registered with the form, the picture and its spin
 * button go into Panel1, each tab's controls go onto their sheet of PageControl1 by sheet index,
 * and then the starting state is set: fixed header rows, hidden symbols, a disabled check box, an
 * empty input field, the colours and the focus.
 */
#include "scanapp/main/main_form.h"

#include <initializer_list>

namespace vyr4 {

TMainForm::TMainForm() : forms::Form("Main", u"Vyr4ScanApp", {0, 0, 1243, 595}) {
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &Panel1,  &Image6,       &SpinButton1,    &Image1,       &Image2,    &Image3,
           &Image4,  &Image5,       &Label1,         &Label2,       &Label3,    &Label4,
           &Label5,  &Label6,       &Label18,        &RadioButton1, &CheckBox1, &Button3,
           &Edit1,   &PageControl1, &Label7,         &Label8,       &Label9,    &Label10,
           &Label11, &Label12,      &AdvStringGrid1, &Button1,      &Button2,   &Button4,
           &Label17, &Label13,      &AdvStringGrid2, &Button5,      &Label14,   &AdvStringGrid3,
           &Button6, &Button7,      &Button8,        &Button9}) {
    addControl(*c);
  }
  for (forms::Control* c : std::initializer_list<forms::Control*>{&Image6, &SpinButton1})
    c->setContainer(Panel1);
  const auto onSheet = [this](int sheet, std::initializer_list<forms::Control*> controls) {
    for (forms::Control* c : controls) c->setContainer(PageControl1, sheet);
  };
  onSheet(kCheckinTab, {&Label7, &Label8, &Label9, &Label10, &Label11, &Label12, &AdvStringGrid1,
                        &Button1, &Button2, &Button4});
  onSheet(kCheckoutTab, {&Label17, &Label13, &AdvStringGrid2, &Button5});
  onSheet(kDataTab, {&Label14, &AdvStringGrid3, &Button6, &Button7, &Button8, &Button9});
  for (forms::Grid* grid : grids) grid->setFixedRows(1);  // the header row stays in view
  // Image4 (restore) sits where Image3 (maximize) does, so hiding it leaves only maximize showing
  // at start.
  Image4.setVisible(false);
  Image5.setVisible(false);  // shown only for a login that grants the options right
  CheckBox1.setEnabled(false);
  Edit1.setText(u"");
  setBorderless(true);
  setColor(kStationGreen);
  setFrameColor(kFrameColor);
  // Focus on the scan input field, so typed or scanned codes land there from the start.
  setFocus(&Edit1);
}

}  // namespace vyr4
