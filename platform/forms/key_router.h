// Sends typed keys to the form that has the keyboard: the open modal dialog shown last, else
// the main window. Used where keys come from outside a window (standard input, tests).
// Thread: the owner's loop thread.
#pragma once

#include <vector>

#include "platform/forms/form.h"
#include "platform/forms/keys.h"

namespace vyr4::forms {

class KeyRouter {
 public:
  explicit KeyRouter(Form& main) : forms_{&main} {}
  // A dialog that may take the keyboard; it must outlive the router.
  void add(Form& dialog) { forms_.push_back(&dialog); }

  Form& target() const;
  void type(const KeyEvent& event) { target().typeKey(event); }

 private:
  std::vector<Form*> forms_;  // the main window first
};

}  // namespace vyr4::forms
