// The shipped default alarm file `vyr4xalarmdat_dflt.kvd`, written by the alarm manager's own
// file writer: one example definition that an operator can adapt, and no active alarm, so a
// fresh installation raises nothing until someone switches an alarm on.
// Thread: the caller's.
#pragma once

#include <filesystem>
#include <string>

namespace vyr4::demo {

inline constexpr char kAlarmDefaultsFile[] = "vyr4xalarmdat_dflt.kvd";

// Writes the file into `folder` anew. False with a reason in `error`.
[[nodiscard]] bool WriteAlarmDefaults(const std::filesystem::path& folder, std::string& error);

}  // namespace vyr4::demo
