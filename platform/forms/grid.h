// A string grid: cells addressed (column, row) as the program's tables use them, plus
// column widths for the view. Cells outside the current size are ignored on write and read
// as empty. A cell may hold a button (its caption); a click on it reaches the button handler
// with column and row. Shrinking the grid drops the buttons outside it.
// Thread: setters on the owner's loop thread; getters any thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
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

  // The rows at the top that stay in view while the others scroll (a header row); 0 at
  // creation.
  int fixedRows() const;
  void setFixedRows(int rows);

  // A copy of all cells, row by row, for a view.
  std::vector<std::vector<std::u16string>> rows() const;

  void setCellButton(int col, int row, std::u16string caption);
  void removeCellButton(int col, int row);
  std::optional<std::u16string> cellButton(int col, int row) const;
  // Every button, keyed (row, col), for a view.
  std::map<std::pair<int, int>, std::u16string> buttons() const;
  void setOnButtonClick(std::function<void(int col, int row)> handler) {
    onButton_ = std::move(handler);
  }
  // User input: runs the button handler where a button is.
  void clickButton(int col, int row);

  // Asks the view to scroll the row into the middle of the visible area; -1 before any ask.
  void scrollInView(int row);
  int scrollTarget() const;

 private:
  void resize(int cols, int rows);       // under the lock
  bool inside(int col, int row) const {  // under the lock
    return col >= 0 && col < cols_ && row >= 0 && row < static_cast<int>(cells_.size());
  }

  int cols_ = 0;
  int fixedRows_ = 0;
  std::vector<std::vector<std::u16string>> cells_;  // [row][col]
  std::vector<int> widths_;
  std::map<std::pair<int, int>, std::u16string> buttons_;  // (row, col) -> caption
  int scrollTarget_ = -1;
  std::function<void(int, int)> onButton_;
};

}  // namespace vyr4::forms
