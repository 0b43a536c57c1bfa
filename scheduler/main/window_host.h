// What the scheduler host's window needs of the program around it: window placement, the
// version text, hiding the window and the end of the program. The program gives the real ones
// (Qt or headless); tests give recording fakes.
// Thread: called on the main loop's thread.
#pragma once

#include <string>

#include "platform/forms/form.h"

namespace vyr4::scheduler {

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual void RestoreForm(forms::Form& form) = 0;
  virtual void SaveForm(forms::Form& form) = 0;
  virtual std::u16string Version() = 0;
  virtual void HideWindow() = 0;
  // The window has closed: end the program's loop.
  virtual void Quit() = 0;
};

}  // namespace vyr4::scheduler
