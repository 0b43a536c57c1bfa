/*
 * Holds per-sheet captions and tab flags indexed in step with the const sheet names; index checks
 * make out-of-range reads return empty or false and out-of-range writes do nothing. selectTab is
 * the user path that runs the change handler, while setActiveSheet only changes state.
 */
#include "platform/forms/page_control.h"

#include <utility>

namespace vyr4::forms {

// sheets_ is sized from the member sheetNames_, declared first and so already filled, not from the
// moved-from parameter.
PageControl::PageControl(std::string name, Bounds bounds, std::vector<std::string> sheetNames)
    : Control(ControlKind::kPageControl, std::move(name), bounds),
      sheetNames_(std::move(sheetNames)),
      sheets_(sheetNames_.size()) {
  for (std::size_t i = 0; i < sheets_.size(); ++i) {
    sheets_[i].caption.assign(sheetNames_[i].begin(), sheetNames_[i].end());
  }
}

std::u16string PageControl::caption(int index) const {
  auto guard = lock();
  return valid(index) ? sheets_[static_cast<std::size_t>(index)].caption : std::u16string();
}

void PageControl::setCaption(int index, std::u16string caption) {
  {
    auto guard = lock();
    if (!valid(index)) return;
    sheets_[static_cast<std::size_t>(index)].caption = std::move(caption);
  }
  touch();
}

bool PageControl::tabVisible(int index) const {
  auto guard = lock();
  return valid(index) && sheets_[static_cast<std::size_t>(index)].tabVisible;
}

void PageControl::setTabVisible(int index, bool visible) {
  {
    auto guard = lock();
    if (!valid(index)) return;
    sheets_[static_cast<std::size_t>(index)].tabVisible = visible;
  }
  touch();
}

int PageControl::activeSheet() const {
  auto guard = lock();
  return active_;
}

void PageControl::setActiveSheet(int index) {
  {
    auto guard = lock();
    if (!valid(index) || active_ == index) return;
    active_ = index;
  }
  touch();
}

void PageControl::selectTab(int index) {
  // tabVisible is false for a bad index, so that check also rejects out-of-range tabs; reselecting
  // the active tab runs no handler.
  if (!enabled() || !tabVisible(index) || activeSheet() == index) return;
  setActiveSheet(index);
  if (onChange_) onChange_();
}

}  // namespace vyr4::forms
