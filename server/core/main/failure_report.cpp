/*
 * Passes each line to whichever sinks are set, saying a failure only when it differs from the one
 * said last, and a success only after a said failure.
 */
#include "server/core/main/failure_report.h"

namespace vyr4 {

void ReportSinks::Say(const std::u16string& line) const {
  if (log) log(line);
  if (operatorLine) operatorLine(line);
}

void FailureReport::Failed(const std::u16string& line) {
  if (failing_ && line == said_) return;
  failing_ = true;
  said_ = line;
  sinks_.Say(line);
}

void FailureReport::Succeeded(const std::u16string& line) {
  if (!failing_) return;
  failing_ = false;
  said_.clear();
  sinks_.Say(line);
}

}  // namespace vyr4
