/*
 * Builds the dialog and shows it without a nested loop. `Show` fills the field or the message
 * label and the button captions, then runs the caller's continuation at once if the dialog is
 * already open, or hands it to `ShowModal`. Each button press stores its number in `result` and
 * closes the modal; Enter, Escape, a close request and the auto-press timer all end in `press`.
 * The continuation first resets `passwordMode` and the colour, so both last for one showing only.
 */
#include "scanapp/dialogs/value_dialog.h"

#include <utility>

namespace vyr4 {

namespace {
constexpr std::uint32_t kFrameColor = 0x407021;
}

TVyrValue::TVyrValue() : forms::Form("VyrValue", u"VyrValue", {0, 0, 538, 96}) {
  for (forms::Control* c : std::initializer_list<forms::Control*>{&Label1, &LabeledEdit1, &Button1,
                                                                  &Button2, &Button3}) {
    addControl(*c);
  }
  setVisible(false);
  setBorderless(true);
  setStayOnTop(true);
  setColor(kGreen);
  setFrameColor(kFrameColor);
  setFocus(&LabeledEdit1);
  Button1.setOnClick([this] { Button1Click(); });
  Button2.setOnClick([this] { Button2Click(); });
  Button3.setOnClick([this] { Button3Click(); });
  setOnKeyPress([this](char16_t& key) { FormKeyPress(key); });
  setOnActivate([this] { FormActivate(); });
  setOnCloseRequest([this] { Button3Click(); });
  Timer1.setOnTimer([this] { Timer1Timer(); });
  Timer2.setOnTimer([this] { Timer2Timer(); });
}

void TVyrValue::Show(const std::u16string& fieldLabel, const std::u16string& left,
                     const std::u16string& middle, const std::u16string& right,
                     const std::u16string& value, std::function<void()> then) {
  LabeledEdit1.setMasked(passwordMode);
  // An empty field label turns the dialog into a message: `value` goes to `Label1` and the edit is
  // hidden.
  const bool asMessage = fieldLabel.empty();
  LabeledEdit1.setVisible(!asMessage);
  Label1.setVisible(asMessage);
  if (asMessage) {
    Label1.setText(value);
  } else {
    LabeledEdit1.setLabel(fieldLabel);
  }
  const std::pair<forms::Button*, const std::u16string*> buttons[] = {
      {&Button1, &left}, {&Button2, &middle}, {&Button3, &right}};
  for (const auto& [button, caption] : buttons) {
    button->setVisible(!caption->empty());
    button->setText(*caption);
  }
  // Shown again while open (the login answer asks for the user while the start-up dialog is
  // still up): what the user typed meanwhile stays; a field still untouched takes the value and
  // stays selected as a whole, so the next typed character replaces it.
  if (!visible() || LabeledEdit1.text() == shownValue_) {
    LabeledEdit1.setText(value);
    if (visible()) LabeledEdit1.selectAll();
    // Recorded so a later `Show` can tell an untouched field: shown with "abc" and then again with
    // "xyz" while untouched, the field still equals "abc" and so takes "xyz".
    shownValue_ = value;
  }
  result = 0;
  if (autoPress != 0) Timer1.setEnabled(true);
  setColor(nextColor_);
  auto after = [this, then = std::move(then)] {
    passwordMode = false;
    nextColor_ = kGreen;
    if (then) then();
  };
  if (visible()) {
    after();
    return;
  }
  ShowModal(std::move(after));
}

void TVyrValue::GetValue(int& resultOut, std::u16string& text) const {
  resultOut = result;
  text = LabeledEdit1.text();
}

void TVyrValue::press(int button) {
  result = button;
  CloseModal();
}

void TVyrValue::FormKeyPress(char16_t& key) {
  if (key == u'\r') {
    key = 0;
    Button1Click();
  } else if (key == u'\x1b') {
    key = 0;
    Button3Click();
  }
}

void TVyrValue::FormActivate() {
  setFocus(&LabeledEdit1);
  LabeledEdit1.selectAll();
}

void TVyrValue::Timer1Timer() {
  const int code = autoPress;
  autoPress = 0;
  Timer1.setEnabled(false);
  // One-shot: `autoPress` 1 or 2 presses that button and any other non-zero value presses 3, so 5
  // closes as the right button.
  press(code == 1 ? 1 : code == 2 ? 2 : 3);
}

void TVyrValue::Timer2Timer() {
  if (visible()) bringToFront();
}

}  // namespace vyr4
