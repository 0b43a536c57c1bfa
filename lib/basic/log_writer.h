// LogWriter: appends entries to the monthly log files of one log folder and keeps each log's
// file open between entries.
//
// Each entry is one write() to a file opened for appending, so entries of several writers and
// processes never mix, and a process killed while writing loses at most the entry being
// written. A log's file is opened on its first entry and again when the month of the entry
// changes, when a write fails, or when the check made at most once a second finds the file
// gone or replaced. Old months are pruned when the log is opened and then only when pruning
// can next remove something (see `pruneLogFiles`), not on every entry.
// At most kMaxOpenLogs logs are held open; the one unused longest is closed first.
//
// Thread: any thread; calls are serialised by the writer's own lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/basic/log_file.h"

namespace vyr4 {

class LogWriter {
 public:
  static constexpr std::size_t kMaxOpenLogs = 8;

  LogWriter() = default;
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Appends the entry of `text` at local date-time `now` to the log `name` in `logDir` (the
  // folder is created when missing). False when the entry was not written whole.
  bool Append(const std::filesystem::path& logDir, std::u16string_view name,
              std::u16string_view text, double now);
  // Closes every file held open.
  void CloseAll();

 private:
  struct OpenLog {
    std::u16string name;
    std::string fileName;   // "NAME-YYYY-MM.log" of the open file
    double monthStart = 0;  // the open file's month: [monthStart, monthEnd)
    double monthEnd = 0;
    int fd = -1;
    double checkAfter = 0;  // when to look at the path again
    double pruneAfter = 0;  // when pruning can next remove something
    std::uint64_t lastUse = 0;
  };

  OpenLog& Find(std::u16string_view name);
  bool Open(OpenLog& log, std::string fileName, double now);
  void Close(OpenLog& log);
  bool StillInPlace(const OpenLog& log) const;

  std::mutex mutex_;
  std::filesystem::path dir_;
  std::vector<OpenLog> logs_;
  std::uint64_t uses_ = 0;
  std::string entry_;  // reused buffer of the entry being written
  LogTimeText times_;
};

}  // namespace vyr4
