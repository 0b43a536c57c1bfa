#include "server/can/gateway/recording_names.h"

#include "lib/can/recording_format.h"
#include "lib/can/recording_listing.h"

namespace vyr4 {

void RecordingNames::SetFolder(const std::filesystem::path& folder) {
  folder_ = folder;
  newest_.clear();
  newestKnown_ = false;
}

std::string RecordingNames::NameFor(double rxtime) {
  if (!newestKnown_) {
    newest_ = newestRecording(folder_);
    newestKnown_ = true;
  }
  std::string name = candbname(rxtime);
  if (name < newest_) return newest_;
  newest_ = name;
  return name;
}

}  // namespace vyr4
