// The line files of the operator-client service (FCC screens, client list): 8-bit text lines
// ending in CR LF, read back split at LF with a CR before it dropped.
// Free functions; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vyr4::vyrsrv {

// The lines of a file; nothing when it cannot be opened.
std::optional<std::vector<std::string>> ReadLines(const std::filesystem::path& path);
// Every line followed by CR LF.
template <typename Range>
std::string JoinLines(const Range& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

}  // namespace vyr4::vyrsrv
