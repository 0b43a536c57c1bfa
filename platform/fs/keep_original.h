// Repairs of data files that never lose a file: the repaired copy takes the original's place
// in one rename, and the damaged original is kept in the folder "damaged" beside it (as
// "<name>", or "<name>.1", "<name>.2" ... when that name is taken).
//
// At every moment the path holds either the original or the repaired file; a process that
// dies between the steps leaves at most a second link of the original in "damaged".
// Thread: any thread; one repair of a file at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace vyr4 {

inline constexpr std::string_view kDamagedFolder = "damaged";

// Steps of a replacement, reported to the optional observer before each is taken (tests kill
// a repair between them).
enum class ReplaceStep : int { KeepOriginal = 1, Rename = 2, SyncFolder = 3 };
using ReplaceObserver = std::function<void(ReplaceStep)>;

// A free name for `name` in `folder` ("name", "name.1", "name.2" ...).
std::filesystem::path freeDamagedName(const std::filesystem::path& folder,
                                      const std::filesystem::path& name);

// Puts `replacement` (written and synced by the caller) in the place of `original` and keeps
// the original in "damaged" beside it. An empty `replacement` only moves the original there.
// False when the original could not be kept or replaced; the original is then in its place.
bool replaceKeepingOriginal(const std::filesystem::path& original,
                            const std::filesystem::path& replacement,
                            const ReplaceObserver& observer = {});

// Flushes a written file to disk; false when it cannot be opened or synced.
bool syncFile(const std::filesystem::path& file);

}  // namespace vyr4
