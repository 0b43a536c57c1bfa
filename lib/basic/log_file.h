// Monthly log files: one UTF-8 file per log name and month, "NAME-YYYY-MM.log", one entry
// per line ("YYYY-MM-DD HH:MM:SS ; text" CR LF, at most 510 bytes with its line end), and
// the pruning of old months.
// Free functions; any thread. Entries of several threads never mix: each is one append.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vyr4 {

inline constexpr std::size_t kMaxLogEntryBytes = 510;

// The bytes of one entry at local date-time `now`: every LF of the text becomes CR LF, the
// text is cut at a character boundary so the entry with its final CR LF fits 510 bytes.
std::string logEntryBytes(std::u16string_view text, double now);

// "NAME-YYYY-MM.log" for the month of `now`.
std::string logFileName(std::u16string_view name, double now);

// Appends the entry to the month's file in `logDir` (the folder is created when missing).
// False when nothing could be written.
bool appendLogEntry(const std::filesystem::path& logDir, std::u16string_view name,
                    std::u16string_view text, double now);

// Of the files "NAME-YYYY-MM.log" in `logDir` (exactly this name, no other log's files),
// deletes the oldest month when there are at least two and it was last written more than a
// day before `now`. At most one file per call; failures are ignored.
void pruneLogFiles(const std::filesystem::path& logDir, std::u16string_view name, double now);

}  // namespace vyr4
