// The line files of the operator-client service (FCC screens, client list): 8-bit text lines
// ending in CR LF, read back split at LF with a CR before it dropped.
// Free functions; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vyr4::vyrsrv {

// The lines of a file of at most `limit` bytes; nothing when it cannot be read. A larger
// file is not read: it moves whole into the folder "damaged" beside it (so that a later save
// cannot overwrite it) and `log` gets one line saying so.
std::optional<std::vector<std::string>> ReadLines(
    const std::filesystem::path& path, std::uintmax_t limit,
    const std::function<void(const std::string&)>& log);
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
