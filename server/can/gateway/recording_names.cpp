/*
 * Keeps the newest file name handed out and the newest data hour. NameFor never returns a name
 * before newest_, and After moves newest_ on past a full file. Names are compared as strings.
 */
#include "server/can/gateway/recording_names.h"

#include "lib/can/recording_format.h"
#include "lib/can/recording_listing.h"

namespace vyr4 {

void RecordingNames::SetFolder(const std::filesystem::path& folder) {
  folder_ = folder;
  newest_.clear();
  newestData_.clear();
  newestKnown_ = false;
}

void RecordingNames::LookUpNewest() {
  newest_ = newestRecording(folder_);
  newestData_ = newest_;
  newestKnown_ = true;
}

std::string RecordingNames::NameFor(double rxtime) {
  if (!newestKnown_) LookUpNewest();
  std::string name = candbname(rxtime);
  // Measured against newestData_, not newest_: moving on past a full file does not count as the
  // clock falling behind.
  behind_ = name < newestData_;
  if (!behind_) newestData_ = name;
  if (name < newest_) return newest_;
  newest_ = name;
  return name;
}

std::string RecordingNames::After(const std::string& full) {
  const double hour = hourFromRecordingPath(full).value_or(0);
  std::string next = candbname(hour + 1.0 / 24);
  // A full file is returned again when no later name exists; Room treats that as no file.
  if (next <= full) next = full;  // no later hour has a name: the full file stays
  if (newest_ < next) newest_ = next;
  return newest_;
}

double RecordingNames::NewestDataHour() const {
  return hourFromRecordingPath(newestData_).value_or(0);
}

}  // namespace vyr4
