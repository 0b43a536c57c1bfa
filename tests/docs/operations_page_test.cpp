// The operator's page against the code: every settings key the three programs read, every
// environment variable they look at and every default port appear on docs/operations.md.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "server/core/settings/settings_files.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each first capture of `pattern` in the sources of the programs and their libraries. The
// user store is a data file in INI form, not settings: its keys are left out.
std::set<std::string> FoundInSources(const std::regex& pattern) {
  std::set<std::string> found;
  for (const char* folder : {"server", "scanapp", "scheduler", "lib", "platform"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(VYR4_SOURCE_DIR) / folder)) {
      const std::string ext = entry.path().extension().string();
      if ((ext != ".cpp" && ext != ".h") || entry.path().stem() == "user_store") continue;
      const std::string source = ReadFile(entry.path());
      for (std::sregex_iterator it(source.begin(), source.end(), pattern), end; it != end; ++it) {
        found.insert((*it)[1]);
      }
    }
  }
  return found;
}

const std::string& Page() {
  static const std::string page = ReadFile(fs::path(VYR4_SOURCE_DIR) / "docs" / "operations.md");
  return page;
}

bool OnPage(const std::string& name) {
  return Page().find("`" + name + "`") != std::string::npos;
}

TEST(OperationsPage, NamesEverySettingsKeyTheProgramsRead) {
  // Reads of a key given as a literal: section, then key. Keys made from a number
  // ("CCwlist" + n) are on the page by their first and last name.
  const std::set<std::string> keys = FoundInSources(
      std::regex(R"re(\bRead(?:Integer|RawString|UnicodeString|Bool)\([^,()]+,\s*u?"(\w+)")re"));
  EXPECT_TRUE(keys.contains("vyr4port"));  // the walk finds the readers
  EXPECT_TRUE(keys.contains("Password"));
  for (const std::string& key : keys) EXPECT_TRUE(OnPage(key)) << key;
}

TEST(OperationsPage, NamesEveryEnvironmentVariableAndDefaultPort) {
  std::set<std::string> variables =
      FoundInSources(std::regex(R"re((?:getenv|environmentText)\("(\w+)"\))re"));
  variables.merge(FoundInSources(std::regex(R"re(kCaFileVariable = "(\w+)")re")));
  for (const char* base : {"PUBLIC", "ALLUSERSPROFILE", "VYR4_SMTP_CA_FILE"}) {
    EXPECT_TRUE(variables.contains(base)) << base;
  }
  for (const std::string& variable : variables) EXPECT_TRUE(OnPage(variable)) << variable;
  for (const int port : {kDefaultHubPort, kDefaultCanPort, kDefaultUdpPort, kDefaultSmtpPort}) {
    EXPECT_NE(Page().find("| " + std::to_string(port) + " ("), std::string::npos) << port;
  }
}

}  // namespace
}  // namespace vyr4
