// FailureReport: how a service thread says that a piece of its work fails (a file that cannot
// be opened or written, say) and that it works again. A failure is said once, when it begins,
// in the log and on the operator lines (Memo1; standard output when headless); the same
// failure again is not said, another one (another file, another reason) is. Once the work
// succeeds after a failure that was said, one line says so. One-off lines (a repair and what
// it dropped) go to both places through `ReportSinks::Say`.
//
// Thread: the owner's thread; the sinks are called on it.
#pragma once

#include <functional>
#include <string>

namespace vyr4 {

struct ReportSinks {
  using Sink = std::function<void(const std::u16string& line)>;
  Sink log;           // the service's log
  Sink operatorLine;  // the main window's operator lines

  // The line in the log and on the operator lines (either sink may be empty).
  void Say(const std::u16string& line) const;
};

class FailureReport {
 public:
  explicit FailureReport(ReportSinks sinks) : sinks_(std::move(sinks)) {}

  // The work failed; `line` names the file and the system's reason. Said unless it is the
  // failure said last.
  void Failed(const std::u16string& line);
  // The work succeeded: `line` is said when a failure was said since the last success.
  void Succeeded(const std::u16string& line);
  // A failure was said and the work has not succeeded since.
  bool failing() const { return failing_; }
  // A one-off line to the same places (a state the owner says once itself).
  void Say(const std::u16string& line) const { sinks_.Say(line); }

 private:
  ReportSinks sinks_;
  bool failing_ = false;
  std::u16string said_;  // the failure said last
};

}  // namespace vyr4
