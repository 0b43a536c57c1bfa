/*
 * Builds the borderless options dialog, wires its events and turns the user's choice into
 * `result`: Apply gives 1, while Cancel, the close symbol and a close request all give 2, and
 * `FormActivate` sets it back to 0 each time the dialog activates. Mouse moves over the dialog and
 * hovering the close symbol report activity through `markActivity_`.
 */
#include "scanapp/dialogs/options_dialog.h"

#include <utility>

namespace vyr4 {

TScanOpt::TScanOpt(TVyr4xBasic& basic, std::function<void()> markActivity)
    : forms::Form("ScanOpt", u"ScanOpt", {0, 0, 319, 191}),
      basic_(basic),
      markActivity_(std::move(markActivity)) {
  for (forms::Control* c :
       std::initializer_list<forms::Control*>{&Label1, &LabeledEdit4, &LabeledEdit1, &LabeledEdit2,
                                              &LabeledEdit3, &Button1, &Button2, &Image1}) {
    addControl(*c);
  }
  LabeledEdit4.setText(u"---");
  setVisible(false);
  setBorderless(true);
  setColor(kStationGreen);
  setFrameColor(0x407021);
  setFocus(&LabeledEdit4);
  Button1.setOnClick([this] { Button1Click(); });
  Button2.setOnClick([this] { Button2Click(); });
  Image1.setOnClick([this] { Image1Click(); });
  Image1.setOnMouseEnter([this] { Image1MouseEnter(); });
  Image1.setOnMouseLeave([this] { Image1MouseLeave(); });
  setOnActivate([this] { FormActivate(); });
  // A close request counts as Cancel, so closing this way leaves `result` at 2, not 0.
  setOnCloseRequest([this] { Button2Click(); });
  setOnMouseMove([this](forms::Control* sender, bool left, int x, int y) {
    FormMouseMove(sender, left, x, y);
  });
}

void TScanOpt::Button1Click() {
  result = 1;
  CloseModal();
}

void TScanOpt::Button2Click() {
  result = 2;
  CloseModal();
}

void TScanOpt::FormMouseMove(forms::Control* sender, bool leftButton, int x, int y) {
  basic_.FormMoveSize(*this, sender == nullptr, leftButton, x, y);
  markActivity_();
}

void TScanOpt::Image1MouseEnter() {
  // The close symbol is opaque only while the pointer is over it; `Image1MouseLeave` makes it
  // transparent again.
  Image1.setTransparent(false);
  setCursor(forms::Cursor::kDefault);
  markActivity_();
}

void TScanOpt::Image1MouseLeave() {
  Image1.setTransparent(true);
  markActivity_();
}

}  // namespace vyr4
