// The log writer: lines through TVyr4xBasic::logfile into a temporary data folder, as the
// services write them (about 100 bytes each, one log name, and four names in turn). Every
// line is read back from the file; lines lost are those written but not found.
// Beside it the floor: the same number of bare write() calls of a line's bytes to a file
// opened for appending, in the same folder and on /dev/shm, so the writer's own cost is the
// difference. Prints figures, asserts nothing (target: under 2 us a line).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "lib/basic/log_file.h"
#include "lib/basic/vyr4x_basic.h"
#include "lib/text/convert.h"
#include "lib/time/datetime.h"

namespace {

namespace fs = std::filesystem;
using namespace vyr4;

long CountLines(const fs::path& folder) {
  long lines = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) lines += line.ends_with('\r') ? 1 : 0;
  }
  return lines;
}

// Microseconds per bare write() of `line` to a new file in `folder` opened for appending;
// negative when a write failed.
double BareWrite(const fs::path& folder, const std::string& line, long lines) {
  const fs::path file = folder / "bare-write.log";
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  bool ok = true;
  const auto start = std::chrono::steady_clock::now();
  for (long n = 0; n < lines && ok; ++n)
    ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  fs::remove(file);
  return ok ? seconds * 1e6 / static_cast<double>(lines) : -1;
}

void Floor(const fs::path& folder, long lines) {
  const std::string line = logEntryBytes(
      u"CLID=00000000000000AA;user=Operator;App=Ovano;LoginProfileCheck=Expert;n=123456", 46000.5);
  std::error_code error;
  fs::create_directories(folder, error);
  std::printf("bare write() floor, %zu-byte lines: %.2f us a line in the log folder (%s), ",
              line.size(), BareWrite(folder, line, lines), folder.c_str());
  std::printf("%.2f us on /dev/shm\n", BareWrite("/dev/shm", line, lines));
}

void Run(const char* what, int names, long lines) {
  TVyr4xBasic basic;
  const fs::path folder = fs::path(uni2utf(basic.inidir())) / "Kelvo-Logfiles";
  fs::remove_all(folder);
  const std::u16string_view text =
      u"CLID=00000000000000AA;user=Operator;App=Ovano;LoginProfileCheck=Expert;n=";
  const std::u16string logNames[] = {u"UserActivityLog", u"Kelvo4_Ovano", u"Kelvo4_Activity",
                                     u"FCC-Display"};
  const auto start = std::chrono::steady_clock::now();
  std::u16string line(text);
  for (long n = 0; n < lines; ++n) {
    line.resize(text.size());  // the line's number, without allocating
    for (const char c : std::to_string(n)) line += static_cast<char16_t>(c);
    basic.logfile(logNames[n % names], line);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long readBack = CountLines(folder);
  std::printf(
      "log lines, %-13s %8.2f us a line   %10.0f lines/s   (%ld lines, %ld read back, %ld lost)\n",
      what, seconds * 1e6 / static_cast<double>(lines), static_cast<double>(lines) / seconds, lines,
      readBack, lines - readBack);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/log_bench.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  ::setenv("PUBLIC", pattern, 1);
  Floor(fs::path(pattern) / "floor", 1'000'000);
  Run("one log:", 1, 1'000'000);
  Run("four logs:", 4, 1'000'000);
  fs::remove_all(pattern);
  return 0;
}
