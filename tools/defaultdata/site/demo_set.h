// Writes the demo data set of the installation into a folder: the hourly CAN recordings of the
// scripted demo day (`CAN-Data/`, written by the recording writer), the device events the CAN
// scanner derives from them (`Event-Data/`, by the scanner's own scan) and `demo.kvd`, which
// describes the site and marks a customer folder that received the set.
// Thread: the caller's.
#pragma once

#include <filesystem>
#include <string>

namespace vyr4::demo {

inline constexpr char kMarkerFile[] = "demo.kvd";

// `folder` must be missing or empty. False with a reason in `error` when anything failed.
[[nodiscard]] bool WriteDemoSet(const std::filesystem::path& folder, std::string& error);

}  // namespace vyr4::demo
