#include "lib/basic/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

#include "lib/basic/time_texts.h"
#include "lib/text/convert.h"
#include "lib/time/datetime.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether `fileName` is name + "-YYYY-MM.log".
bool isMonthFileOf(const std::string& fileName, const std::string& name) {
  static constexpr std::string_view kShape = "-0000-00.log";
  if (fileName.size() != name.size() + kShape.size() || !fileName.starts_with(name)) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = fileName[name.size() + i];
    const bool ok = kShape[i] == '0' ? (c >= '0' && c <= '9') : c == kShape[i];
    if (!ok) return false;
  }
  return true;
}

double lastWriteDateTime(const fs::path& file, std::error_code& error) {
  const auto written = fs::last_write_time(file, error);
  const auto sinceEpoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
  return dateTimeFromUnixMs(
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

}  // namespace

std::string logEntryBytes(std::u16string_view text, double now) {
  std::string entry = uni2utf(logTimeText(now) + u" ; ");
  for (const char c : uni2utf(text)) {
    if (c == '\n') entry += '\r';
    entry += c;
  }
  constexpr std::size_t kRoom = kMaxLogEntryBytes - 2;
  if (entry.size() > kRoom) {
    std::size_t cut = kRoom;
    while (cut > 0 && isContinuationByte(entry[cut])) --cut;
    // Do not keep half of a line end made from an LF of the text.
    if (cut > 0 && entry[cut - 1] == '\r' && entry[cut] == '\n') --cut;
    entry.resize(cut);
  }
  entry += "\r\n";
  return entry;
}

std::string logFileName(std::u16string_view name, double now) {
  const auto p = decodeDateTime(now).value_or(DateTimeParts{});
  return uni2utf(name) + "-" + padded_decimal(p.year, 4) + "-" + padded_decimal(p.month, 2) +
         ".log";
}

bool appendLogEntry(const fs::path& logDir, std::u16string_view name, std::u16string_view text,
                    double now) {
  std::error_code error;
  fs::create_directory(logDir, error);
  if (!fs::is_directory(logDir, error)) return false;
  const std::string entry = logEntryBytes(text, now);
  const fs::path file = logDir / logFileName(name, now);
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ssize_t n;
  do {
    n = ::write(fd, entry.data(), entry.size());
  } while (n < 0 && errno == EINTR);
  const bool closed = ::close(fd) == 0;
  return closed && n == static_cast<ssize_t>(entry.size());
}

void pruneLogFiles(const fs::path& logDir, std::u16string_view name, double now) {
  const std::string prefix = uni2utf(name);
  std::vector<std::string> months;
  std::error_code error;
  for (fs::directory_iterator it(logDir, error), end; !error && it != end; it.increment(error)) {
    std::string fileName = it->path().filename().string();
    if (isMonthFileOf(fileName, prefix)) months.push_back(std::move(fileName));
  }
  if (months.size() < 2) return;
  const std::string& oldest = *std::min_element(months.begin(), months.end());
  const fs::path file = logDir / oldest;
  const double written = lastWriteDateTime(file, error);
  if (error) return;
  if (now - written > 1.0) fs::remove(file, error);
}

}  // namespace vyr4
