/*
 * Copies the main window's connection fields and grid into a plain record for the settings
 * service, laying the grid cells out row by row.
 */
#include "server/app/service_adapters.h"

namespace vyr4 {

ConnectionDisplay MainWindowOwner::GetConnectionDisplay() {
  MainForm& form = main_->form();
  ConnectionDisplay display;
  display.controller_connections = form.LabeledEdit1.text();
  display.hub_connections = form.LabeledEdit2.text();
  const auto rows = form.AdvStringGrid1.rows();
  display.rows = static_cast<int>(rows.size());
  display.cols = form.AdvStringGrid1.colCount();
  // Cell (r, c) ends up at r * cols + c when every row holds cols cells.
  for (const auto& row : rows) display.cells.insert(display.cells.end(), row.begin(), row.end());
  return display;
}

}  // namespace vyr4
