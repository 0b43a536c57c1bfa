/*
 * Keeps the transport history and the monthly event files on one data directory, and passes
 * observers and health reports on to both parts and, for reports, to the inherited CAN part.
 */
#include "lib/history/vyr4x_fahrt_db.h"

namespace vyr4 {

TVyr4xFahrtDB::TVyr4xFahrtDB(const Clock& clock) : TVyr4xCAN(clock), events_(clock) {}

TVyr4xFahrtDB::~TVyr4xFahrtDB() {
  closeall();
}

void TVyr4xFahrtDB::fahrtdbinit(const std::string& directory) {
  // The same directory again closes nothing, so open files, indexes and read positions stay as
  // they are.
  if (directory == directory_) return;
  closeall();
  directory_ = directory;
  history_.setDirectory(directory);
  events_.setDirectory(directory);
  caninit(directory, 0);
}

void TVyr4xFahrtDB::closeall() {
  history_.closeall();
  events_.closeall();
}

void TVyr4xFahrtDB::msg2TAN(const canmsg40_stuct& frame) {
  if (const std::optional<FrameTan> tan = frameTan(frame)) {
    // Only a frame that frameTan recognises raises the highest TAN kept for its type.
    history_.raiseMaxTan(tan->type, tan->number);
  }
}

void TVyr4xFahrtDB::setPause(TransportHistory::Pause pause) {
  history_.setPause(std::move(pause));
}

void TVyr4xFahrtDB::setRepairObserver(const ReplaceObserver& observer) {
  history_.setRepairObserver(observer);
  events_.setRepairObserver(observer);
}

void TVyr4xFahrtDB::setHealthReport(const HealthReport& report) {
  TVyr4xCAN::setHealthReport(report);
  history_.setHealthReport(report);
  events_.setHealthReport(report);
}

}  // namespace vyr4
