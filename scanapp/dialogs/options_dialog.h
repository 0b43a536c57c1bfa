// TScanOpt (form "ScanOpt"): the modal options dialog of the scan station: the station's
// location and the carrier, sub-carrier and content prefixes. Borderless, station green, a
// close symbol at the top right that acts as Cancel. `result`: 0 closed otherwise, 1 Apply,
// 2 Cancel.
// Thread: the main loop's thread.
#pragma once

#include <functional>
#include <string>

#include "lib/basic/vyr4x_basic.h"
#include "platform/forms/form.h"
#include "platform/forms/symbols.h"
#include "platform/forms/text_controls.h"

namespace vyr4 {

class TScanOpt : public forms::Form {
 public:
  static constexpr std::uint32_t kStationGreen = 0x509F3E;

  // `basic` drags and resizes the borderless dialog; `markActivity` reports user activity to
  // the connection form. Both outlive the dialog.
  TScanOpt(TVyr4xBasic& basic, std::function<void()> markActivity);

  void SetLocation(const std::u16string& text) { LabeledEdit4.setText(text); }
  void SetCarrierPrefix(const std::u16string& text) { LabeledEdit1.setText(text); }
  void SetSubCarrierPrefix(const std::u16string& text) { LabeledEdit2.setText(text); }
  void SetContentPrefix(const std::u16string& text) { LabeledEdit3.setText(text); }
  std::u16string GetLocation() const { return LabeledEdit4.text(); }
  std::u16string GetCarrierPrefix() const { return LabeledEdit1.text(); }
  std::u16string GetSubCarrierPrefix() const { return LabeledEdit2.text(); }
  std::u16string GetContentPrefix() const { return LabeledEdit3.text(); }
  int GetResult() const { return result; }

  void FormActivate() { result = 0; }
  void Button1Click();
  void Button2Click();
  void Image1Click() { Button2Click(); }
  void FormMouseMove(forms::Control* sender, bool leftButton, int x, int y);
  void Image1MouseEnter();
  void Image1MouseLeave();

  int result = 0;

  forms::Label Label1{"Label1", {8, 4, 260, 20}, u"Label1"};
  forms::LabeledEdit LabeledEdit4{"LabeledEdit4", {8, 40, 300, 21}, u"LabeledEdit4"};
  forms::LabeledEdit LabeledEdit1{"LabeledEdit1", {8, 80, 96, 21}, u"LabeledEdit1"};
  forms::LabeledEdit LabeledEdit2{"LabeledEdit2", {112, 80, 96, 21}, u"LabeledEdit2"};
  forms::LabeledEdit LabeledEdit3{"LabeledEdit3", {216, 80, 96, 21}, u"LabeledEdit3"};
  forms::Button Button1{"Button1", {8, 150, 140, 28}, u"Button1"};
  forms::Button Button2{"Button2", {168, 150, 140, 28}, u"Button2"};
  forms::Image Image1{"Image1", {290, 2, 27, 27}, forms::Symbol::kClose};

 private:
  TVyr4xBasic& basic_;
  std::function<void()> markActivity_;
};

}  // namespace vyr4
