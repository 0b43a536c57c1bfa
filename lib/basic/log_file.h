// Monthly log files: one UTF-8 file per log name and month, "NAME-YYYY-MM.log", one entry
// per line ("YYYY-MM-DD HH:MM:SS ; text" CR LF, at most 510 bytes with its line end), and
// the pruning of old months. The writer that keeps files open is `LogWriter` (log_writer.h).
// Free functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vyr4 {

inline constexpr std::size_t kMaxLogEntryBytes = 510;

// The bytes of one entry at local date-time `now`: every LF of the text becomes CR LF, the
// text is cut at a character boundary so the entry with its final CR LF fits 510 bytes.
std::string logEntryBytes(std::u16string_view text, double now);
// The same, appended to `out`.
void appendLogEntryBytes(std::string& out, std::u16string_view text, double now);

// The time text of entries ("YYYY-MM-DD HH:MM:SS"), formatted once per second: entries of the
// same second take the text kept from the first. Thread: used by one thread at a time.
class LogTimeText {
 public:
  void AppendTo(std::string& out, double now);

 private:
  std::int64_t second_ = -1;  // the second (from 1899-12-30) whose text is kept; -1: none
  std::array<char, 19> text_{};
};

// The entry as above, its time text taken from `times`.
void appendLogEntryBytes(std::string& out, std::u16string_view text, double now,
                         LogTimeText& times);

// "NAME-YYYY-MM.log" for the month of `now`.
std::string logFileName(std::u16string_view name, double now);

// Of the files "NAME-YYYY-MM.log" in `logDir` (exactly this name, no other log's files),
// deletes the oldest month when there are at least two and it was last written more than a
// day before `now`. At most one file per call; failures are ignored.
// Returns the date-time from which another call may delete something: `now` after a deletion
// (leftovers go one per call), a minute later after a failure, a day after the oldest month's
// last write while it is too young, and never (infinity) while fewer than two months exist.
double pruneLogFiles(const std::filesystem::path& logDir, std::u16string_view name, double now);

}  // namespace vyr4
