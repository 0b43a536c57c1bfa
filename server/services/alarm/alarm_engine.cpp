#include "server/services/alarm/alarm_engine.h"

#include <utility>

#include "lib/text/convert.h"
#include "server/services/alarm/alarm_file.h"

namespace vyr4::alarm {
namespace {

constexpr std::uint32_t kLoadRetryMs = 1000;

}  // namespace

AlarmEngine::AlarmEngine(AlarmPorts& ports, const Clock& clock) : ports_(ports), clock_(clock) {
  // The send cycle starts by offering every alarm's output once.
  table_.outputPending.set();
}

void AlarmEngine::Reset(std::u16string alarmFile) {
  file_ = std::move(alarmFile);
  loaded_ = false;
  lastFailedLoad_.reset();
  loadFailureTold_ = false;
  for (vyr4Alarm& alarm : table_.alarms) alarm = vyr4Alarm{};
  reports_.Clear();
  table_.popupShown.reset();
  popupList_.clear();
  popupListChanged_ = false;
  definitionsChanged_ = false;
  checkState_ = 0;
  saveRunning_ = false;
}

// A file that cannot be loaded is said once, with the reason, and tried again every second
// in silence; the operator hears when it loads again.
void AlarmEngine::LoadIfNeeded() {
  if (loaded_) return;
  if (lastFailedLoad_ && clock_.tick() - *lastFailedLoad_ < kLoadRetryMs) return;
  std::string reason;
  const LoadResult result = LoadAlarmFile(file_, table_, &reason);
  if (result == LoadResult::kFailed) {
    lastFailedLoad_ = clock_.tick();
    if (!std::exchange(loadFailureTold_, true)) {
      ports_.Tell(u"AlMa_Server: the alarm file cannot be loaded: " + file_ + u": " +
                  utf2uni(reason) + u"; no alarm is active until it can");
    }
    return;
  }
  if (std::exchange(loadFailureTold_, false)) ports_.Tell(u"AlMa_Server: alarm file loaded again");
  lastFailedLoad_.reset();
  loaded_ = true;
  if (result == LoadResult::kLoaded) freeEntriesFrom(table_.FirstFree());
}

// After a load, every entry behind the last loaded alarm is free, as after its deletion: an
// alarm added since the last save is gone with its output, popup and state, and the clients
// get its blank definition. Entries that were free already stay untouched.
void AlarmEngine::freeEntriesFrom(int first) {
  bool popupGone = false;
  for (int n = first; n < kAlarmCount; ++n) {
    const auto i = static_cast<std::size_t>(n);
    if (table_.alarms[i] == vyr4Alarm{} && !table_.popupShown.test(i)) continue;
    table_.alarms[i] = vyr4Alarm{};
    table_.recordWanted.set(i);
    table_.stateWanted.set(i);
    table_.outputPending.reset(i);
    popupGone = popupGone || table_.popupShown.test(i);
    table_.popupShown.reset(i);
  }
  if (popupGone) BuildPopupList();
}

// The clients hear of new definitions only once the whole file is written; after a failure
// (a file that could not be loaded again is not written either) the edited alarms stay in
// memory for the next "savealarm", and the operator is told once, with the reason.
bool AlarmEngine::SaveAlarms() {
  if (saveRunning_) return false;
  saveRunning_ = true;
  std::string reason;
  const SaveResult saved = SaveAlarmFile(file_, table_, &reason);
  saveRunning_ = false;
  if (saved != SaveResult::kSaved) {
    const std::u16string line =
        u"AlMa_Server: the alarm file could not be rewritten: " + file_ + u": " + utf2uni(reason);
    if (std::exchange(saveFailureTold_, true)) {
      ports_.Log(line);
    } else {
      ports_.Tell(line + u"; the alarms are kept for the next save");
    }
    return false;
  }
  if (std::exchange(saveFailureTold_, false)) ports_.Tell(u"AlMa_Server: alarm file saved again");
  BuildPopupList();
  definitionsChanged_ = true;
  return true;
}

}  // namespace vyr4::alarm
