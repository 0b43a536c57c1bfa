// What the settings service needs of the main window. The main window implements it; tests
// use a fake.
// Thread: called on the main loop's thread only.
#pragma once

#include <string>
#include <vector>

namespace vyr4 {

// The main window's connection display as the "OvanData" dump sends it.
struct ConnectionDisplay {
  std::u16string controller_connections;  // LabeledEdit1
  std::u16string hub_connections;         // LabeledEdit2
  int rows = 0;                           // of the connection grid, header row included
  int cols = 0;
  std::vector<std::u16string> cells;  // row by row, rows * cols texts

  const std::u16string& cell(int col, int row) const { return cells[row * cols + col]; }
};

class SettingsOwner {
 public:
  virtual ~SettingsOwner() = default;

  // The customer routine: 0 closes the server (the hub port changed), 1 re-initialises the
  // services for the selected customer when one is selected.
  virtual void CustomerSelected(int flag) = 0;

  // Adds one line to the operator log of the main window.
  virtual void AddOperatorLine(const std::u16string& line) = 0;

  // Shows the selected customer's name (Edit1).
  virtual void ShowCustomer(const std::u16string& name) = 0;

  // A snapshot of the connection counts and the connection grid.
  virtual ConnectionDisplay GetConnectionDisplay() = 0;

  // Ends every running program of that executable name (the product's names, "X.exe").
  virtual void StopProgram(const std::string& executable) = 0;
  // Starts a program with an argument vector, never through a shell; false when it failed.
  virtual bool StartProgram(const std::string& executable,
                            const std::vector<std::string>& args) = 0;

  // Closes the main window; the program ends through its normal shutdown.
  virtual void CloseServer() = 0;

  // The remote address of a hub connection ("" unknown), for the change lines of the log.
  virtual std::string RemoteAddress(int /*connection*/) { return {}; }
};

}  // namespace vyr4
