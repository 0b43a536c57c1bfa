// The user data file of any content: load, save, load again gives the same tables.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "server/services/users/user_store.h"

namespace {

using namespace vyr4::users;

// Computed once from the temp folder and the process id, so fuzzing processes running side by side
// use separate files.
std::filesystem::path File() {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("userdata_file_fuzz." + std::to_string(::getpid()) + ".kvd");
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Allocated once and never freed, and reused by every run.
  static UserStore& first = *new UserStore();
  static UserStore& second = *new UserStore();
  // Each run's bytes replace the file's whole content.
  std::ofstream(File(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const LoadResult loaded = LoadUserData(first, File());
  // The file was just written, so a missing result aborts.
  if (loaded == LoadResult::kMissing) std::abort();
  // Only a fully loaded store that also saves is loaded a second time; any other result only has
  // to finish without a crash.
  if (loaded == LoadResult::kLoaded && SaveUserData(first, File())) {
    if (LoadUserData(second, File()) != LoadResult::kLoaded) std::abort();
    if (!(first.users == second.users) || !(first.profiles == second.profiles) ||
        !(first.groups == second.groups) || first.dataversion != second.dataversion)
      std::abort();
  }
  std::filesystem::remove(File());
  return 0;
}
