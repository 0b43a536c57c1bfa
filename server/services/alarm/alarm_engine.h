// AlarmEngine: everything the alarm manager does, without sockets or threads. It owns the
// alarm table and its file, the controllers' reports, the trigger evaluation and the check
// machine, the actions of a switch, the popup texts and the alarm-manager text protocol; what
// leaves it goes through `AlarmPorts`.
//
// Its work is split by subject over the files alarm_evaluation.cpp (CAN frames, evaluation,
// check machine), alarm_actions.cpp (switch actions, zone and output commands, reset),
// alarm_popups.cpp (popup list and index), alarm_protocol.cpp (client commands, the lines
// sent to the clients, the send cycle's scans) and alarm_lines.cpp (the budget of the log lines
// that frames cause: per kind and alarm, zone lines per zone, repeats past it counted).
//
// Thread: one at a time, under the owner's lock (the alarm manager's).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/basic/line_budget.h"
#include "lib/can/can_frame.h"
#include "lib/time/clock.h"
#include "server/services/alarm/alarm_can_tables.h"
#include "server/services/alarm/alarm_record.h"
#include "server/services/mail/mail_queue.h"

namespace vyr4::alarm {

// What the engine needs of its owner.
class AlarmPorts {
 public:
  virtual ~AlarmPorts() = default;
  // Sends a CAN frame to the controllers; false when nothing was sent (link not identified).
  virtual bool SendCan(const canmsg40_stuct& frame) = 0;
  // Sends a text to every alarm-manager client; false when nothing was sent.
  virtual bool SendText(const std::string& text) = 0;
  // The controller serving a zone (0 none) and a controller line's frame rate (-1 not
  // connected, -2 not configured), as the gateway last reported them.
  virtual std::uint8_t CcOfZone(std::uint8_t zone) = 0;
  virtual std::int32_t FrameRate(std::uint8_t cc, int line) = 0;
  // A line for the activity log ("Kelvo4_Activity") and one for the server's log.
  virtual void Activity(const std::u16string& line) = 0;
  virtual void Log(const std::u16string& line) = 0;
  // A line the operator must see as well (the window's lines, which still show it when the
  // log's disk is full).
  virtual void Tell(const std::u16string& line) { Log(line); }
  // Queues a mail; `done(sent)` runs later, one at a time with the engine's other calls.
  // False (and no `done`) when the mail was refused at once.
  virtual bool QueueMail(QueuedMail mail, std::function<void(bool sent)> done) = 0;
};

// A change a client made, for the caller's "Change;" log line (it adds who made it).
struct AppliedChange {
  std::string command;  // "setalarm=2", "savealarm", "resetalarm=3"
};

class AlarmEngine {
 public:
  // Transitions of `ApplyAlarmState`.
  static constexpr int kOff = 0;
  static constexpr int kOn = 1;
  static constexpr int kRepeat = 2;

  AlarmEngine(AlarmPorts& ports, const Clock& clock);

  // --- life cycle ---
  // The initialisation: the table, the reports and the popup texts cleared, the check machine
  // idle, the table to be loaded from `alarmFile`. The send marks and scan positions stay.
  void Reset(std::u16string alarmFile);
  // Loads the table when it is not loaded (a file that cannot be read is said once on the
  // operator lines with the reason and tried again after a second). Entries behind the loaded
  // alarms become free: unsaved additions do not survive.
  void LoadIfNeeded();
  bool loaded() const { return loaded_; }
  // Writes the table, then rebuilds the popup list and raises the definitions-changed flag.
  // False when a save was running already or the file was not written: a failed rewrite, or a
  // file that could not be loaded again (said once on the operator lines with the reason).
  bool SaveAlarms();

  // --- reports and evaluation (alarm_evaluation.cpp) ---
  // A CAN frame from the hub: codes 8 (inputs), 71 (zone state), 155 (zone-alarm slot).
  void HandleCanFrame(const canmsg40_stuct& frame);
  void EvaluateTriggers(int kind);
  // Whether an alarm in use tests its zones' controller links (kind 3 with bit 0x100), so the
  // gateway's readings matter.
  bool UsesLinkTest() const;
  // One step of the check machine; true when it sent a frame.
  bool CheckAlarms(bool start);
  bool SendInputQuery(std::uint16_t device);
  bool SendZoneCommand(std::uint8_t zone, std::uint8_t type, std::uint8_t mode,
                       std::uint8_t subCode);
  int checkState() const { return checkState_; }

  // --- actions (alarm_actions.cpp) ---
  void ApplyAlarmState(int alarm, int transition);
  bool SendNextZoneCommand();
  bool SendNextOutputCommand();
  void ResetAlarm(int alarm);

  // --- popups (alarm_popups.cpp) ---
  void BuildPopupList();
  bool TakePopupList(std::string& list);
  std::string GetPopupIndex(std::string_view clientId) const;
  bool TakePopupDefinitionsChanged();

  // --- the client protocol (alarm_protocol.cpp) ---
  // A type-3 text of an alarm-manager client (8-bit); the change it applied, if any.
  std::optional<AppliedChange> HandleCommand(std::string_view text);
  // A "setalarm=" text, widened: the alarm it changed, or -1 when it named no valid alarm or
  // was refused.
  int ParseSetAlarm(std::u16string_view text);
  std::string DefinitionLine(int alarm) const;
  std::string StateLine(int alarm) const;
  // The client-id list is wanted; `SendClientIdList` sends it with the operator service's list.
  bool clientListRequested() const { return clientListRequested_; }
  bool SendClientIdList(const std::string& clientList);
  bool SendAlarmRecords();
  // The send cycle's choice of the next item without the client-id list: records, zone
  // commands, output commands, the check machine.
  bool SendNextItem();

  // --- log lines (alarm_lines.cpp) ---
  // At most once a second: one line per kind and alarm (or zone) with the count of the lines
  // left out since the last report. The owner calls it every turn.
  void WriteLeftOutLines();

  // --- for tests, fuzzing and benchmarks ---
  AlarmTable& table() { return table_; }
  const AlarmTable& table() const { return table_; }
  CanTables& reports() { return reports_; }
  const std::string& popupList() const { return popupList_; }

 private:
  // Evaluates one alarm; true when it switched.
  bool evaluate(int n);
  bool hitZoneState(const vyr4Alarm& alarm);
  bool linkDown(std::uint8_t zone);
  void startPass();
  bool pollStep();

  bool switchTransition(int n, vyr4Alarm& alarm, int transition);
  void zoneAction(int n, vyr4Alarm& alarm, int transition);
  void outputAction(int n, vyr4Alarm& alarm, int transition);
  void mailAction(int n, vyr4Alarm& alarm);
  void popupAction(int n, vyr4Alarm& alarm, int transition);
  void MailDone(std::uint64_t transition, bool sent, const std::u16string& line);

  // The kinds of line that frames cause; a zone line's budget is its zone's, the others' their
  // alarm's.
  enum class LineKind { kSwitch, kZone, kOutput, kPopup, kRefusedSet };
  // Writes the line that `make` builds (the activity log, or the server's log for a refused
  // change) when the kind is within budget for `peer` (an alarm or a zone number).
  template <class MakeLine>
  void writeLine(LineKind kind, int peer, MakeLine&& make) {
    if (!allowLine(kind, peer)) return;
    if (kind == LineKind::kRefusedSet) {
      ports_.Log(make());
    } else {
      ports_.Activity(make());
    }
  }
  bool allowLine(LineKind kind, int peer);

  void deleteAlarm(int n);
  void freeEntriesFrom(int first);
  void moveEntry(int from, int to);
  std::uint32_t elapsed0() const { return clock_.tick() - stopwatch0_; }

  AlarmPorts& ports_;
  const Clock& clock_;
  AlarmTable table_;
  CanTables reports_;
  std::u16string file_;
  bool loaded_ = false;
  bool saveRunning_ = false;
  bool saveFailureTold_ = false;  // the operator knows the alarm file cannot be written
  bool loadFailureTold_ = false;  // the operator knows the alarm file cannot be loaded
  std::optional<std::uint32_t> lastFailedLoad_;
  std::uint64_t transitions_ = 0;

  // Check machine.
  int checkState_ = 0;
  int checkAlarm_ = 0;
  int checkZone_ = 0;  // 0..256
  std::uint32_t stopwatch0_ = 0;
  // Gateway readings of one evaluation pass: per zone its controller (-1 not read yet), per
  // controller whether its link is down (-1 not read yet).
  std::array<int, kZoneCount> passCc_{};
  std::array<int, kZoneCount> passDown_{};

  // Send scans.
  bool clientListRequested_ = false;
  int recordIndex_ = -1;
  int zoneScan_ = 0;  // zone * 256 + type
  int outputIndex_ = 0;

  // Popups.
  std::string popupList_;
  bool popupListChanged_ = false;
  bool definitionsChanged_ = false;

  LineLimiter<LineKind> lines_;
};

}  // namespace vyr4::alarm
