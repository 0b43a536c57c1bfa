// TVyrValue (form "VyrValue"): a general modal dialog with one text field and up to three
// buttons; the scan station asks the station user's name with it. Borderless, always on top
// and brought to the front every 200 ms while shown, centred over its owner when the program
// gives it one, background RGB (0x00, 0x80, 0x00) unless `SetColor` chose another for the next
// showing. Keys reach the form first: Enter presses the left button and Escape the right one,
// whether or not that button is visible.
//
// `Show` never runs a nested loop: the caller's remaining steps are the continuation, run when
// the dialog closes (at once when it was already open). Shown again while open, the field keeps
// what the user has typed; a field the user has not touched takes the new value, selected.
// Thread: the main loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/forms/form.h"
#include "platform/forms/text_controls.h"
#include "platform/forms/timer.h"

namespace vyr4 {

class TVyrValue : public forms::Form {
 public:
  static constexpr std::uint32_t kGreen = 0x008000;

  TVyrValue();

  void Show(const std::u16string& fieldLabel, const std::u16string& left,
            const std::u16string& middle, const std::u16string& right, const std::u16string& value,
            std::function<void()> then);
  void SetColor(std::uint32_t rgb) { nextColor_ = rgb; }
  void GetValue(int& result, std::u16string& text) const;
  int GetResult() const { return result; }

  void Button1Click() { press(1); }
  void Button2Click() { press(2); }
  void Button3Click() { press(3); }
  void FormKeyPress(char16_t& key);
  void FormActivate();
  void Timer1Timer();
  void Timer2Timer();

  int result = 0;
  bool passwordMode = false;
  int autoPress = 0;

  forms::Label Label1{"Label1", {8, 8, 520, 40}, u"Label1"};
  forms::LabeledEdit LabeledEdit1{"LabeledEdit1", {8, 24, 520, 21}, u"LabeledEdit1"};
  forms::Button Button1{"Button1", {8, 60, 160, 28}, u"Button1"};
  forms::Button Button2{"Button2", {188, 60, 160, 28}, u"Button2"};
  forms::Button Button3{"Button3", {368, 60, 160, 28}, u"Button3"};
  forms::Timer Timer1{"Timer1", 1000, false};
  forms::Timer Timer2{"Timer2", 200, true};

 private:
  void press(int button);

  std::uint32_t nextColor_ = kGreen;
  std::u16string shownValue_;  // the value the field was last given
};

}  // namespace vyr4
