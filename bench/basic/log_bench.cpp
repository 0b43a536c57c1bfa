// The log writer: lines through TVyr4xBasic::logfile into a temporary data folder, as the
// services write them (about 100 bytes each, one log name, and four names in turn). Every
// line is read back from the file; lines lost are those written but not found.
// Prints figures, asserts nothing (target: under 2 us a line).
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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

void Run(const char* what, int names, long lines) {
  TVyr4xBasic basic;
  const fs::path folder = fs::path(uni2utf(basic.inidir())) / "Kelvo-Logfiles";
  fs::remove_all(folder);
  const std::u16string text =
      u"CLID=00000000000000AA;user=Operator;App=Ovano;LoginProfileCheck=Expert;n=";
  const std::u16string logNames[] = {u"UserActivityLog", u"Kelvo4_Ovano", u"Kelvo4_Activity",
                                     u"FCC-Display"};
  const auto start = std::chrono::steady_clock::now();
  for (long n = 0; n < lines; ++n)
    basic.logfile(logNames[n % names], text + utf2uni(std::to_string(n)));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long readBack = CountLines(folder);
  std::printf("log lines, %-13s %8.2f us a line   %10.0f lines/s   (%ld lines, %ld read back, %ld lost)\n",
              what, seconds * 1e6 / static_cast<double>(lines),
              static_cast<double>(lines) / seconds, lines, readBack, lines - readBack);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/log_bench.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  ::setenv("PUBLIC", pattern, 1);
  Run("one log:", 1, 1'000'000);
  Run("four logs:", 4, 1'000'000);
  fs::remove_all(pattern);
  return 0;
}
