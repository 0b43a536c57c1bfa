/*
 * Keeps cells as rows of column vectors, plus per-column widths and a button map keyed (row, col),
 * all under the control's lock. resize is the one place sizes change, and it keeps widths and
 * buttons in step with the new size. Setters change state under the lock, call touch after the
 * guard's scope closes, and skip touch when nothing changed.
 */
#include "platform/forms/grid.h"

#include <algorithm>
#include <utility>

namespace vyr4::forms {

namespace {
// The width each column added by a resize gets; existing widths stay as they are.
constexpr int kDefaultColWidth = 64;
}

Grid::Grid(std::string name, Bounds bounds, int colCount, int rowCount)
    : Control(ControlKind::kGrid, std::move(name), bounds) {
  // Called without the lock; no other thread can reach the grid while it is being constructed.
  resize(colCount, rowCount);
}

void Grid::resize(int cols, int rows) {
  // Negative counts clamp to 0; new rows get cols_ empty cells and shrunk rows lose their tail.
  cols_ = std::max(cols, 0);
  cells_.resize(static_cast<std::size_t>(std::max(rows, 0)));
  for (auto& row : cells_) row.resize(static_cast<std::size_t>(cols_));
  widths_.resize(static_cast<std::size_t>(cols_), kDefaultColWidth);
  // Keys are (row, col), so second is the column, passed first to inside; buttons outside the new
  // size are erased.
  std::erase_if(buttons_, [this](const auto& entry) {
    return !inside(entry.first.second, entry.first.first);
  });
}

int Grid::colCount() const {
  auto guard = lock();
  return cols_;
}

int Grid::rowCount() const {
  auto guard = lock();
  return static_cast<int>(cells_.size());
}

void Grid::setColCount(int count) {
  {
    auto guard = lock();
    if (count == cols_) return;
    resize(count, static_cast<int>(cells_.size()));
  }
  touch();
}

void Grid::setRowCount(int count) {
  {
    auto guard = lock();
    if (count == static_cast<int>(cells_.size())) return;
    resize(cols_, count);
  }
  touch();
}

int Grid::fixedRows() const {
  auto guard = lock();
  return fixedRows_;
}

void Grid::setFixedRows(int rows) {
  {
    auto guard = lock();
    if (rows == fixedRows_) return;
    fixedRows_ = std::max(rows, 0);
  }
  touch();
}

std::u16string Grid::cell(int col, int row) const {
  auto guard = lock();
  // Out-of-range reads give an empty string instead of throwing.
  if (col < 0 || col >= cols_ || row < 0 || row >= static_cast<int>(cells_.size())) return {};
  return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void Grid::setCell(int col, int row, std::u16string text) {
  {
    auto guard = lock();
    if (col < 0 || col >= cols_ || row < 0 || row >= static_cast<int>(cells_.size())) return;
    auto& cell = cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
    // Writing the same text is not a change, so there is no touch.
    if (cell == text) return;
    cell = std::move(text);
  }
  touch();
}

int Grid::colWidth(int col) const {
  auto guard = lock();
  if (col < 0 || col >= cols_) return 0;
  return widths_[static_cast<std::size_t>(col)];
}

void Grid::setColWidth(int col, int width) {
  {
    auto guard = lock();
    if (col < 0 || col >= cols_) return;
    // The width is stored as given, without bounds.
    widths_[static_cast<std::size_t>(col)] = width;
  }
  touch();
}

std::vector<std::vector<std::u16string>> Grid::rows() const {
  auto guard = lock();
  return cells_;
}

void Grid::setCellButton(int col, int row, std::u16string caption) {
  {
    auto guard = lock();
    // Checked before buttons_[] so an out-of-range cell never gets an entry.
    if (!inside(col, row)) return;
    auto& slot = buttons_[{row, col}];
    if (slot == caption) return;
    slot = std::move(caption);
  }
  touch();
}

void Grid::removeCellButton(int col, int row) {
  {
    auto guard = lock();
    if (buttons_.erase({row, col}) == 0) return;
  }
  touch();
}

std::optional<std::u16string> Grid::cellButton(int col, int row) const {
  auto guard = lock();
  const auto it = buttons_.find({row, col});
  if (it == buttons_.end()) return std::nullopt;
  return it->second;
}

std::map<std::pair<int, int>, std::u16string> Grid::buttons() const {
  auto guard = lock();
  return buttons_;
}

void Grid::clickButton(int col, int row) {
  // cellButton takes and releases the lock before the handler runs, so the handler runs unlocked
  // and may change the grid; a disabled grid or a cell without a button does nothing.
  if (!enabled() || !cellButton(col, row)) return;
  if (onButton_) onButton_(col, row);
}

void Grid::scrollInView(int row) {
  {
    auto guard = lock();
    // Always touches, even for the same row, so asking again is still reported.
    scrollTarget_ = row;
  }
  touch();
}

int Grid::scrollTarget() const {
  auto guard = lock();
  return scrollTarget_;
}

}  // namespace vyr4::forms
