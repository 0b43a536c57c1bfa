// defaultdata PROGRAM-FOLDER DEFAULTS-FOLDER
// defaultdata --language PROGRAM-FOLDER
//
// Writes the files the central server ships beside its executable and copies into a fresh
// customer folder at its first start: the default user data (kept when already there, so its
// password list stays true), the default alarm file and the demo data set `demo/` (both made
// anew; the same bytes every time), and the language file. DEFAULTS-FOLDER holds the
// installation's `Vyr4xOvano_dflt.ini`. With --language only the language file is written
// (beside the scan station and the scheduler host).
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/text/convert.h"
#include "tools/defaultdata/site/alarm_defaults.h"
#include "tools/defaultdata/site/demo_set.h"
#include "tools/defaultdata/site/language_texts.h"
#include "tools/defaultdata/site/user_defaults.h"

namespace {

namespace fs = std::filesystem;

// Builds the set beside its place and puts it there only when it is whole.
bool ReplaceDemoSet(const fs::path& program, std::string& error) {
  const fs::path fresh = program / ".demo.new";
  const fs::path target = program / "demo";
  std::error_code ec;
  fs::remove_all(fresh, ec);
  if (!vyr4::demo::WriteDemoSet(fresh, error)) return false;
  fs::remove_all(target, ec);
  fs::rename(fresh, target, ec);
  if (!ec) return true;
  error = "cannot put the demo set in place: " + ec.message();
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: defaultdata PROGRAM-FOLDER DEFAULTS-FOLDER\n"
                 "       defaultdata --language PROGRAM-FOLDER\n");
    return 2;
  }
  std::string error;
  if (std::string_view(argv[1]) == "--language") {
    if (vyr4::demo::WriteLanguageFile(argv[2], error)) return 0;
    std::fprintf(stderr, "defaultdata: %s\n", error.c_str());
    return 1;
  }
  const fs::path program = argv[1];
  const std::string defaults = fs::path(argv[2]).string() + "/";
  if (!vyr4::demo::WriteUserDefaults(program, vyr4::utf2uni(defaults), error) ||
      !vyr4::demo::WriteAlarmDefaults(program, error) ||
      !vyr4::demo::WriteLanguageFile(program, error) || !ReplaceDemoSet(program, error)) {
    std::fprintf(stderr, "defaultdata: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
