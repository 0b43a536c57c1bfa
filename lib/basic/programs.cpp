/*
 * Converts UTF-16 names and arguments to UTF-8 for the process layer; findPrograms keeps the
 * snapshot entries whose executable name matches.
 */
#include "lib/basic/programs.h"

#include "lib/text/convert.h"

namespace vyr4 {

bool executableNameMatches(std::string_view exeName, std::string_view name) {
  if (exeName == name) return true;
  constexpr std::string_view kWindowsSuffix = ".exe";
  // A name of ".exe" alone has no stem to compare, so only an exact match counts for it.
  return name.size() > kWindowsSuffix.size() && name.ends_with(kWindowsSuffix) &&
         exeName == name.substr(0, name.size() - kWindowsSuffix.size());
}

std::vector<ProcessId> findPrograms(const ProcessList& list, std::u16string_view name) {
  const std::string wanted = uni2utf(name);
  std::vector<ProcessId> found;
  for (const auto& entry : list.snapshot()) {
    if (executableNameMatches(entry.exeName, wanted)) found.push_back(entry.pid);
  }
  return found;
}

std::optional<ProcessId> startProgram(const std::vector<std::u16string>& argv,
                                      std::u16string_view workingDir) {
  std::vector<std::string> args;
  args.reserve(argv.size());
  for (const auto& a : argv) args.push_back(uni2utf(a));
  return spawnProcess(args, uni2utf(workingDir));
}

}  // namespace vyr4
