#include "lib/basic/log_file.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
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

void appendDigits(std::string& out, int value, int width) {
  char digits[4];
  for (int i = width - 1; i >= 0; --i, value /= 10) digits[i] = static_cast<char>('0' + value % 10);
  out.append(digits, static_cast<std::size_t>(width));
}

// The time text of an entry, as logTimeText gives it, without going through UTF-16.
void appendTimeText(std::string& out, double now) {
  const auto p = isPlausibleDateTime(now) ? decodeDateTime(now) : std::nullopt;
  if (!p || p->year < 1000 || p->year > 9999) {
    for (const char16_t c : logTimeText(now)) out += static_cast<char>(c);  // ASCII only
    return;
  }
  appendDigits(out, p->year, 4);
  out += '-';
  appendDigits(out, p->month, 2);
  out += '-';
  appendDigits(out, p->day, 2);
  out += ' ';
  appendDigits(out, p->hour, 2);
  out += ':';
  appendDigits(out, p->minute, 2);
  out += ':';
  appendDigits(out, p->second, 2);
}

// UTF-16 to UTF-8 (as uni2utf), every LF stored as CR LF, until `out` holds more than `limit`
// bytes (characters go over whole, so what is appended up to there does not depend on where
// the conversion stops).
void appendText(std::string& out, std::u16string_view text, std::size_t limit) {
  std::size_t i = 0;
  while (i < text.size() && out.size() <= limit) {
    const char16_t c = text[i];
    if (c == u'\n') {
      out += "\r\n";
      ++i;
    } else if (c < 0x80) {
      // A run of ASCII goes over in one piece.
      std::size_t end = i + 1;
      const std::size_t most = std::min(text.size(), i + (limit + 1 - out.size()));
      while (end < most && text[end] < 0x80 && text[end] != u'\n') ++end;
      const std::size_t at = out.size();
      out.resize(at + (end - i));
      for (std::size_t k = i; k < end; ++k) out[at + (k - i)] = static_cast<char>(text[k]);
      i = end;
    } else {
      // Anything beyond ASCII takes the one conversion rule of the library.
      std::size_t end = i + 1;
      while (end < text.size() && text[end] >= 0x80) ++end;
      out += uni2utf(text.substr(i, end - i));
      i = end;
    }
  }
}

template <typename AppendTime>
void appendEntry(std::string& out, std::u16string_view text, AppendTime&& appendTime) {
  const std::size_t begin = out.size();
  appendTime(out);
  out += " ; ";
  constexpr std::size_t kRoom = kMaxLogEntryBytes - 2;
  appendText(out, text, begin + kRoom);
  if (out.size() - begin > kRoom) {
    std::size_t cut = begin + kRoom;
    while (cut > begin && isContinuationByte(out[cut])) --cut;
    // Do not keep half of a line end made from an LF of the text.
    if (cut > begin && out[cut - 1] == '\r' && out[cut] == '\n') --cut;
    out.resize(cut);
  }
  out += "\r\n";
}

}  // namespace

std::string logEntryBytes(std::u16string_view text, double now) {
  std::string entry;
  appendLogEntryBytes(entry, text, now);
  return entry;
}

void appendLogEntryBytes(std::string& out, std::u16string_view text, double now) {
  appendEntry(out, text, [now](std::string& o) { appendTimeText(o, now); });
}

void appendLogEntryBytes(std::string& out, std::u16string_view text, double now,
                         LogTimeText& times) {
  appendEntry(out, text, [now, &times](std::string& o) { times.AppendTo(o, now); });
}

void LogTimeText::AppendTo(std::string& out, double now) {
  if (!(now >= 0 && isPlausibleDateTime(now))) {
    appendTimeText(out, now);
    return;
  }
  // Milliseconds rounded as decodeDateTime rounds them, so one second is one text.
  const auto second = static_cast<std::int64_t>(std::nearbyint(now * kMsPerDay)) / 1000;
  if (second == second_) {
    out.append(text_.data(), text_.size());
    return;
  }
  const std::size_t at = out.size();
  appendTimeText(out, now);
  if (out.size() - at != text_.size()) return;  // years outside 1000..9999 are not kept
  std::copy(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), text_.begin());
  second_ = second;
}

std::string logFileName(std::u16string_view name, double now) {
  const auto p = decodeDateTime(now).value_or(DateTimeParts{});
  return uni2utf(name) + "-" + padded_decimal(p.year, 4) + "-" + padded_decimal(p.month, 2) +
         ".log";
}

double pruneLogFiles(const fs::path& logDir, std::u16string_view name, double now) {
  const std::string prefix = uni2utf(name);
  std::vector<std::string> months;
  std::error_code error;
  for (fs::directory_iterator it(logDir, error), end; !error && it != end; it.increment(error)) {
    std::string fileName = it->path().filename().string();
    if (isMonthFileOf(fileName, prefix)) months.push_back(std::move(fileName));
  }
  constexpr double kRetryAfter = 1.0 / (24 * 60);  // a minute
  if (error) return now + kRetryAfter;
  if (months.size() < 2) return std::numeric_limits<double>::infinity();
  const std::string& oldest = *std::min_element(months.begin(), months.end());
  const fs::path file = logDir / oldest;
  const double written = lastWriteDateTime(file, error);
  if (error) return now + kRetryAfter;
  if (now - written <= 1.0) return written + 1.0;
  fs::remove(file, error);
  return error ? now + kRetryAfter : now;
}

}  // namespace vyr4
