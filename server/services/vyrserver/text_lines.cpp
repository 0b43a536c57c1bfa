/*
 * Reads a file of at most `limit` bytes and splits it into lines. A file that is too large is
 * passed to replaceKeepingOriginal with empty contents and logged. Any read that does not succeed
 * gives nothing.
 */
#include "server/services/vyrserver/text_lines.h"

#include <string_view>

#include "platform/fs/bounded_read.h"
#include "platform/fs/keep_original.h"

namespace vyr4::vyrsrv {

std::optional<std::vector<std::string>> ReadLines(
    const std::filesystem::path& path, std::uintmax_t limit,
    const std::function<void(const std::string&)>& log) {
  std::string bytes;
  const ReadStatus status = readFileBounded(path, limit, bytes);
  if (status == ReadStatus::kTooLarge) {
    const bool kept = replaceKeepingOriginal(path, {});
    log(path.filename().string() + " is larger than " + std::to_string(limit) +
        " bytes and was not read" + (kept ? "; it is kept in the folder damaged" : ""));
  }
  // A file that is too large, and every other failed read, ends here; only kOk goes on to the
  // splitting.
  if (status != ReadStatus::kOk) return std::nullopt;
  std::vector<std::string> lines;
  std::string_view rest(bytes);
  // A last line without LF is kept, and a final LF adds no empty line: "a\r\nb" gives "a" and "b",
  // "a\n" gives only "a", and "a\n\nb" keeps the empty middle line.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

}  // namespace vyr4::vyrsrv
