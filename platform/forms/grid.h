// A string grid: cells addressed (column, row) as the program's tables use them, plus
// column widths for the view. Cells outside the current size are ignored on write and read
// as empty.
// Thread: setters on the owner's loop thread; getters any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/forms/control.h"

namespace vyr4::forms {

class Grid : public Control {
 public:
  Grid(std::string name, Bounds bounds, int colCount, int rowCount);

  int colCount() const;
  int rowCount() const;
  void setColCount(int count);
  void setRowCount(int count);

  std::u16string cell(int col, int row) const;
  void setCell(int col, int row, std::u16string text);

  int colWidth(int col) const;
  void setColWidth(int col, int width);

  // A copy of all cells, row by row, for a view.
  std::vector<std::vector<std::u16string>> rows() const;

 private:
  void resize(int cols, int rows);  // under the lock

  int cols_ = 0;
  std::vector<std::vector<std::u16string>> cells_;  // [row][col]
  std::vector<int> widths_;
};

}  // namespace vyr4::forms
