// The clients' request for a refresh of every device and zone record ("cmdref all ", possibly
// followed by more characters), which the desk-application link and the shift-lead service
// hand whole to the device-state service through the main window.
// Free function; any thread.
#pragma once

#include <string_view>

namespace vyr4 {

inline constexpr std::string_view kRefreshAllRequest = "cmdref all ";

inline bool IsRefreshAllRequest(std::string_view text) {
  return text.substr(0, kRefreshAllRequest.size()) == kRefreshAllRequest;
}

}  // namespace vyr4
