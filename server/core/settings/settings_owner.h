// What the settings service needs of the main window. The main window implements it; tests
// use a fake.
// Thread: called on the main loop's thread only.
#pragma once

#include <string>

namespace vyr4 {

class SettingsOwner {
 public:
  virtual ~SettingsOwner() = default;

  // The customer routine: 0 closes the server (the hub port changed), 1 re-initialises the
  // services for the selected customer when one is selected.
  virtual void CustomerSelected(int flag) = 0;

  // Adds one line to the operator log of the main window.
  virtual void AddOperatorLine(const std::u16string& line) = 0;
};

}  // namespace vyr4
