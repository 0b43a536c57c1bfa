// TVyr4xFahrtDB: the history store. The transport history of a customer directory
// (`JobHist40.kvd` with its texts in `JobHistExt40.kvd`), its indexes and health check, the
// monthly device-event files, the decoding of transport blocks and the display filter. It is
// a CAN component too: its inherited recording reader reads transport blocks back.
//
// A facade: the logic lives in lib/history/transport_history.* (records, TAN ring, carrier
// check, index rebuild, history_health.cpp, history time in history_time.*), text_chain.*
// (texts), event_files.* (event files, event_health.cpp), transport_block.* (BlockToFDat,
// msg2TAN), display_filter.* (chkfilter, anzeigen), transport_record.h and event_record.h (the
// byte-exact records).
//
// Every thread that works on the files holds an instance of its own, on the same files: each
// write is visible to the next read of any instance, except event appends, which wait for
// `flushevents` (or the instance's next read, file change or `closeall`); events a failed
// write did not store stay collected for the next one (`closeall` drops them).
// Thread: an instance belongs to one thread; it takes no locks.
#pragma once

#include <cstdint>
#include <string>

#include "lib/can/vyr4x_can.h"
#include "lib/history/display_filter.h"
#include "lib/history/event_files.h"
#include "lib/history/event_record.h"
#include "lib/history/transport_block.h"
#include "lib/history/transport_history.h"
#include "lib/history/transport_record.h"

namespace vyr4 {

class TVyr4xFahrtDB : public TVyr4xCAN {
 public:
  // `clock` names the month of events with implausible times and is the CAN component's.
  explicit TVyr4xFahrtDB(const Clock& clock = systemClock());
  ~TVyr4xFahrtDB() override;

  // The data directory (ending with a path separator). Another one than before closes every
  // file of the instance and clears its indexes and read positions.
  void fahrtdbinit(const std::string& directory);
  const std::string& datadir() const { return directory_; }
  // Closes the history and event files (collected events are written first).
  void closeall();

  // --- transport records ---
  int openfahrtdbwrite() { return history_.openfahrtdbwrite(); }
  int openfahrtdbread() { return history_.openfahrtdbread(); }
  int openfahrtdbedit() { return history_.openfahrtdbedit(); }
  int writefahrt(xtransport40& record) { return history_.writefahrt(record); }
  int editfahrt(xtransport40& record) { return history_.editfahrt(record); }
  int readfahrt(xtransport40& record, int mode, std::uint32_t n) {
    return history_.readfahrt(record, mode, n);
  }
  int readRecord(xtransport40& record, std::uint32_t n) { return history_.readRecord(record, n); }
  int writeext(xtransport40& record) { return history_.writeext(record); }
  int editext(xtransport40& record) { return history_.editext(record); }
  int readext(xtransport40& record) { return history_.readext(record); }
  std::uint8_t calctrchecksum(const xtransport40& record) const {
    return vyr4::calctrchecksum(record);
  }
  std::uint32_t searchTANindex(std::uint32_t tan, std::uint32_t recNo) {
    return history_.searchTANindex(tan, recNo);
  }
  std::uint32_t getTANindex(std::uint32_t tan) const { return history_.getTANindex(tan); }
  void CIDcheck(const xtransport40& record) { history_.CIDcheck(record); }
  std::size_t waitingCopies() const { return history_.waitingCopies(); }
  int appendWaitingCopies() { return history_.appendWaitingCopies(); }
  xtransport40 BlockToFDat(const canmsg40_stuct& frame) const { return vyr4::BlockToFDat(frame); }

  // The file and the system's reason of the last failed write of the transport history.
  const std::string& historyWriteError() const { return history_.writeError(); }

  // --- index, health, filter ---
  void initTANindex(const TransportHistory::UnderWay& underWay = {}) {
    history_.initTANindex(underWay);
  }
  std::uint32_t firstWithinHistoryTime(double span) {
    return history_.firstWithinHistoryTime(span);
  }
  bool historyTimeBack(const TransportHistory::HistoryTimeVisit& visit) {
    return history_.historyTimeBack(visit);
  }
  bool recordsBack(const TransportHistory::RecordVisit& visit) {
    return history_.recordsBack(visit);
  }
  int fahrtdbfilehealth() { return history_.fahrtdbfilehealth(); }
  TransportHistory::CutTexts clearTextsPastEnd() { return history_.clearTextsPastEnd(); }
  void msg2TAN(const canmsg40_stuct& frame);
  std::uint32_t getmaxTAN(std::uint8_t type) const { return history_.getmaxTAN(type); }
  std::uint8_t chkfilter(const TransportFields& record, const transportfilter& filter) const {
    return vyr4::chkfilter(record, filter);
  }
  std::uint8_t anzeigen(const TransportFields& record, const transportfilter& filter,
                        std::uint32_t tan) const {
    return vyr4::anzeigen(record, filter, tan, nullTan_);
  }
  void setnullTAN(std::uint32_t tan) { nullTan_ = tan; }

  // --- event files ---
  std::string eventdbname(double t) const { return events_.eventdbname(t); }
  int openwriteevent(double t) { return events_.openwriteevent(t); }
  // 0 the event is collected for its file; 1 it is not taken: its file cannot be opened, or
  // the events collected before it cannot be written.
  int writeevent(const vyr4xevent_struct& event) { return events_.writeevent(event); }
  // 0 every collected event is on file; 1 some are not (they stay collected).
  int flushevents() { return events_.flushevents(); }
  // The file and the system's reason of the last failed event write (empty once one worked).
  const std::string& eventWriteError() const { return events_.writeError(); }
  std::uint8_t calcchecksum(const vyr4xevent_struct& event) const {
    return vyr4::calcchecksum(event);
  }
  int openreadevent(double t, const std::string& name) { return events_.openreadevent(t, name); }
  int readevent(vyr4xevent_struct& event, int mode, std::uint32_t& position, double t,
                const std::string& name) {
    return events_.readevent(event, mode, position, t, name);
  }
  int findevent(double t, int mode, std::string& name) { return events_.findevent(t, mode, name); }
  // Hears each event file a read steps over with a torn end or no event (EventFiles).
  void setEventStepObserver(EventFiles::StepObserver observer) {
    events_.setStepObserver(std::move(observer));
  }
  // The first event of the file `name` or a later one (EventFiles::readFirstFrom).
  int readFirstEventFrom(vyr4xevent_struct& event, std::uint32_t& position,
                         const std::string& name) {
    return events_.readFirstFrom(event, position, name);
  }
  std::uint32_t geteventcount(double from, double to) { return events_.geteventcount(from, to); }
  int eventfilehealth() { return events_.eventfilehealth(); }
  // Sets aside the event files named after a later month than the clock and the newest
  // recorded data (`newestData`) allow.
  std::vector<EventFiles::SetAside> setAsideLaterEventFiles(double newestData) {
    return events_.setAsideLaterFiles(newestData);
  }
  // Sets aside every event file named after `name` (EventFiles::setAsideFilesAfter).
  std::vector<EventFiles::SetAside> setAsideEventFilesAfter(const std::string& name) {
    return events_.setAsideFilesAfter(name);
  }
  // Sets aside the event file `name` (EventFiles::setAsideFile).
  EventFiles::SetAside setAsideEventFile(const std::string& name) {
    return events_.setAsideFile(name);
  }
  // The event file names in name order, and the last whole event of one of them.
  std::vector<std::string> eventFileNames() const { return events_.fileNames(); }
  int readLastEventOf(const std::string& name, vyr4xevent_struct& event, std::uint32_t& position) {
    return events_.readLastOf(name, event, position);
  }
  // The event file (name) holding the event of time `t` at `index` (EventFiles::locateEvent).
  std::string locateEvent(double t, std::uint32_t index) { return events_.locateEvent(t, index); }
  // The event file (name) of the last event read, and the full path of an event file name.
  std::string lastEventFile() const { return events_.lastFileName(); }
  std::string eventFilePath(const std::string& name) const { return events_.pathOfName(name); }

  // Told of every predecessor link an append writes (see TransportHistory::setLinkObserver).
  void setLinkObserver(TransportHistory::LinkObserver observer) {
    history_.setLinkObserver(std::move(observer));
  }
  // Test seams: the 50 ms pause of readfahrt mode 2, and the steps of a repair.
  void setPause(TransportHistory::Pause pause);
  void setRepairObserver(const ReplaceObserver& observer);
  // Hears each repair of the three file-health checks (recording, event file, history) and
  // what it dropped, and each damaged file that cannot be repaired.
  void setHealthReport(const HealthReport& report);

 private:
  std::string directory_;
  TransportHistory history_;
  EventFiles events_;
  std::uint32_t nullTan_ = 0;
};

}  // namespace vyr4
