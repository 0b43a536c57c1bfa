// The scan station's data folder in a fuzz target: the process's temporary folder, named by
// PUBLIC for the station.
#pragma once

#include <stdlib.h>

#include <filesystem>

#include "fuzz/fuzz_folder.h"

namespace vyr4::fuzz {

inline const std::filesystem::path& scanFuzzFolder() {
  static const bool named = ::setenv("PUBLIC", FuzzFolder().c_str(), 1) == 0;
  (void)named;
  return FuzzFolder();
}

}  // namespace vyr4::fuzz
