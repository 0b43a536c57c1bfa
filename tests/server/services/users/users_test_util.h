// A temporary customer folder, file helpers and a card read as the gateway carries it, for the
// user service's tests and benchmark.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vyr4::test {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vyr4users.XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // The folder as the settings record names it: with a trailing separator.
  std::u16string customerDir() const {
    const std::string text = path_.string() + "/";
    return std::u16string(text.begin(), text.end());
  }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// A card read of card 1234 at node 3 by `reader`, as the gateway's local link carries it.
inline std::string CardReadBytes(std::uint8_t reader) {
  std::string read(36, '\0');
  read[0] = 36;
  read[2] = static_cast<char>(0x80);
  read[18] = 0x11;
  read[19] = 0x03;
  read[22] = 56;
  read[26] = 0x40;
  read[27] = static_cast<char>(reader);
  read[28] = 0x60;
  read[29] = 4;
  read.replace(30, 4, std::string("\x00\x00\x04\xD2", 4));
  read[34] = 9;  // from CC 9, line 0
  std::uint8_t x = 0;
  for (std::size_t i = 4; i < read.size(); ++i) x ^= static_cast<std::uint8_t>(read[i]);
  read[3] = static_cast<char>(x);
  return read;
}

inline unsigned Mode(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

}  // namespace vyr4::test
