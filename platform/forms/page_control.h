// A page control: tab sheets with a caption and a tab-visible flag each, one of them active.
// Controls on a sheet name the page control as container with the sheet's index. Setting the
// active sheet from the program does not run the change handler; a user's tab click does.
// Thread: setters and `selectTab` on the owner's loop thread; getters any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/forms/control.h"

namespace vyr4::forms {

class PageControl : public Control {
 public:
  // One sheet per name; sheet 0 is active.
  PageControl(std::string name, Bounds bounds, std::vector<std::string> sheetNames);

  int sheetCount() const { return static_cast<int>(sheetNames_.size()); }
  const std::string& sheetName(int index) const {
    return sheetNames_.at(static_cast<std::size_t>(index));
  }

  std::u16string caption(int index) const;
  void setCaption(int index, std::u16string caption);

  bool tabVisible(int index) const;
  void setTabVisible(int index, bool visible);

  int activeSheet() const;
  void setActiveSheet(int index);

  void setOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }
  // User input: a click on a visible tab activates it and runs the change handler.
  void selectTab(int index);

 private:
  struct Sheet {
    std::u16string caption;
    bool tabVisible = true;
  };
  bool valid(int index) const { return index >= 0 && index < sheetCount(); }

  const std::vector<std::string> sheetNames_;
  std::vector<Sheet> sheets_;
  int active_ = 0;
  std::function<void()> onChange_;
};

}  // namespace vyr4::forms
