#include "lib/basic/log_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <tuple>
#include <utility>

#include "lib/time/datetime.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

constexpr double kCheckPeriod = 1.0 / 86400;  // a second, in days

// The first moment of the month of `now` and of the next month (an empty range when `now` is
// no date, so every entry looks at its file name again).
std::pair<double, double> monthOf(double now) {
  const auto p = decodeDateTime(now);
  if (!p) return {0, 0};
  const auto start = encodeDateTime({p->year, p->month, 1, 0, 0, 0, 0});
  const auto end = p->month == 12 ? encodeDateTime({p->year + 1, 1, 1, 0, 0, 0, 0})
                                  : encodeDateTime({p->year, p->month + 1, 1, 0, 0, 0, 0});
  if (!start || !end || *start < 0) return {0, 0};
  // A moment half a millisecond before a month is already named after it (times are rounded
  // to milliseconds).
  constexpr double kHalfMs = 0.5 / 86'400'000;
  return {*start - kHalfMs, *end - kHalfMs};
}

bool writeWhole(int fd, const std::string& bytes) {
  ssize_t n = 0;
  do {
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(bytes.size());
}

}  // namespace

LogWriter::~LogWriter() {
  CloseAll();
}

void LogWriter::CloseAll() {
  std::lock_guard guard(mutex_);
  for (OpenLog& log : logs_) Close(log);
  logs_.clear();
}

bool LogWriter::Append(const fs::path& logDir, std::u16string_view name, std::u16string_view text,
                       double now) {
  std::lock_guard guard(mutex_);
  if (logDir.native() != dir_.native()) {
    for (OpenLog& log : logs_) Close(log);
    logs_.clear();
    dir_ = logDir;
  }
  OpenLog& log = Find(name);
  const bool sameMonth = now >= log.monthStart && now < log.monthEnd;
  if (log.fd >= 0 && (!sameMonth || (now >= log.checkAfter && !StillInPlace(log)))) Close(log);
  if (log.fd < 0 && !Open(log, logFileName(name, now), now)) return false;
  if (now >= log.checkAfter) log.checkAfter = now + kCheckPeriod;

  entry_.clear();
  appendLogEntryBytes(entry_, text, now, times_);
  const bool written = writeWhole(log.fd, entry_);
  // A file that failed once is opened again for the next entry.
  if (!written) Close(log);
  if (now >= log.pruneAfter) log.pruneAfter = pruneLogFiles(dir_, name, now);
  return written;
}

LogWriter::OpenLog& LogWriter::Find(std::u16string_view name) {
  ++uses_;
  auto it = std::find_if(logs_.begin(), logs_.end(),
                         [&](const OpenLog& log) { return log.name == name; });
  if (it == logs_.end()) {
    if (logs_.size() >= kMaxOpenLogs) {
      it = std::min_element(logs_.begin(), logs_.end(), [](const OpenLog& a, const OpenLog& b) {
        return a.lastUse < b.lastUse;
      });
      Close(*it);
      *it = OpenLog{};
    } else {
      it = logs_.emplace(logs_.end());
    }
    it->name = std::u16string(name);
  }
  it->lastUse = uses_;
  return *it;
}

bool LogWriter::Open(OpenLog& log, std::string fileName, double now) {
  std::error_code error;
  fs::create_directory(dir_, error);
  if (!fs::is_directory(dir_, error)) return false;
  const fs::path file = dir_ / fileName;
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  log.fd = fd;
  log.fileName = std::move(fileName);
  std::tie(log.monthStart, log.monthEnd) = monthOf(now);
  log.checkAfter = now + kCheckPeriod;
  log.pruneAfter = now;  // a new month or a first entry: look at the old months once
  return true;
}

void LogWriter::Close(OpenLog& log) {
  if (log.fd >= 0) ::close(log.fd);
  log.fd = -1;
}

// Whether the open file is still the one at its path (not removed, renamed or replaced).
bool LogWriter::StillInPlace(const OpenLog& log) const {
  struct stat open {};
  struct stat named {};
  if (::fstat(log.fd, &open) != 0) return false;
  if (::stat((dir_ / log.fileName).c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace vyr4
