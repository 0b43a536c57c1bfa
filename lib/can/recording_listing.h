// Listings of a recording folder ("CAN-Data"): only names of the form "Vyr3xCAN" + 10 digits +
// ".CAN3" count, in byte-wise name order (which is the order of their hours). Each call makes
// one pass over the folder and changes no process state (the current directory stays).
// Thread: any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vyr4 {

// What the reader's file searches need of one pass: the first and last recording, the
// neighbours of `current` and whether `current` and `target` are listed.
struct RecordingListing {
  std::string first, last, before, after;
  bool currentListed = false;
  bool targetListed = false;
};
RecordingListing listRecordings(const std::filesystem::path& folder, const std::string& current,
                                const std::string& target);

// The newest recording of the folder (empty when there is none or the folder cannot be read).
std::string newestRecording(const std::filesystem::path& folder);

// The first `max` recordings named after `anchor`, in name order.
std::vector<std::string> recordingsAfter(const std::filesystem::path& folder,
                                         const std::string& anchor, std::size_t max);

}  // namespace vyr4
