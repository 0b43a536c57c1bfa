// The scan of the event scanner: follows the monthly event files event by event from where
// the transport history stopped and hands every event of an enabled code to the tracker.
//
// States: 0 begin (codes enabled, indexes rebuilt, the transports under way followed again,
// resume point found), 1 from the first event of a file (the first file, or the first named at
// or after a given one; when none is named so but earlier ones are, the writer went on in those
// while the clock stood behind: after the newest event of them a record names, or from their
// first), 2 resume at the resume point's event, 3 follow. The resume point is the furthest
// event position (the event's file, then its index in that file) named among the
// last records of the history: positions only grow, while event times go back at the end of
// daylight-saving time or with a clock step, and closing copies carry the older event of the
// record they copy. A record names its event by time and index; its file is the one that holds
// an event of exactly that time at that index: the event's month's, or another one (the writer
// kept to the newest file while the clock stood behind it).
//
// A record whose event no file holds at its place lost it with the tail of its file (a power
// cut) or with the whole file (set aside): the CAN scanner derives such events again from the
// recordings, after the last event it finds stored, into whichever file and at whichever index
// they then land. The same frame gives the same event, so the event is looked for by its time
// after the furthest event still at its place: found, the scan goes on right after it. Not
// (yet) found, the scan goes on after the furthest event still at its place (from the first
// event of the record's month's file when there is none) and applies what follows; an event
// that would append a record the history made from it before (AppliedRecords, by TAN and
// time) appends nothing, whenever it is derived again; so does one whose record the scan
// appended since the start from an event that was on file then (the CAN scanner, resuming before
// it, derives it again behind the stored events). Nothing waits on a timer.
//
// The records left open when the scan stood (a restart) are the transports under way: they
// are followed again, so the events after the resume point (their arrivals and ends among
// them) are applied to them; the rebuild closes only open records that cannot be followed
// (closing copies, left-over transports after which the history went on more than
// kLeftOverDays, those a full table cannot take). While the scan follows, a transport under
// way after which the history goes on more than kLeftOverDays is closed the same way at the end
// of a turn (TransportTracker::closeLeftOver), so a server that runs for days needs no start.
//
// An event whose append or rewrite failed is held: the turn ends and the next turn applies it
// again, so nothing is skipped while the history cannot be written. So is an event whose look
// for its frame in later recordings reached the turn's bound (kLaterLooks). A turn applies at most
// kMaxEvents events and ends early when `keepGoing` says so (a stop request).
// Thread: the event scanner's thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/history/vyr4x_fahrt_db.h"
#include "server/can/eventscan/transport_tracker.h"

namespace vyr4 {

class EventScanEngine {
 public:
  static constexpr std::uint32_t kMaxEvents = 10000;
  // Records looked at for the resume point.
  static constexpr std::uint32_t kResumeWindow = 2000;
  // A transport takes minutes: an open record after which the history went on more than these
  // days is left over (its end was never reported), closed without arrival at a start and not
  // followed again. Told in history time (lib/history/history_time.h), so that no step of the
  // clock between a transport's start and its arrival decides it, while on a site of any
  // traffic an abandoned transport is closed within days.
  static constexpr double kLeftOverDays = TransportTracker::kLeftOverDays;
  // Later recordings looked into in a turn for frames that no event names the recording of
  // (tag reads): an event whose look reaches the bound ends the turn and is applied first in the
  // next, with no bound, so a turn after a cut stays short and nothing is skipped.
  static constexpr std::uint64_t kLaterLooks = 50000;
  // Records looked at beyond kResumeWindow for what was applied before, while the resume
  // point's event is on no file and none of the window's is at its place.
  static constexpr std::uint32_t kAppliedWindow = 400000;

  struct Turn {
    std::uint32_t events = 0;
    // The turn stopped at kMaxEvents, or at a look into later recordings cut by kLaterLooks:
    // the next follows at once.
    bool capped = false;
    // An event could not be written; it is applied again at the next turn.
    bool held = false;
  };

  // What a start found that the operator is told once (by the scanner thread).
  struct Notice {
    enum class Kind {
      // `count` open records left over (kLeftOverDays) were closed without arrival (at a start,
      // or by a turn of the scan).
      LeftOver,
      // The event the history stopped at (of `time`) is on no event file: the scan goes on
      // after event `index` of `file`, or from the first event of `file` when `fromFile`.
      EventLost,
      // That event stands (derived again) at `index` of `file`; the scan is past it.
      EventFound,
    };
    Kind kind = Kind::LeftOver;
    std::uint64_t count = 0;
    double time = 0;
    std::string file;
    std::uint32_t index = 0;
    bool fromFile = false;
  };

  // `laterLooks`: the bound of a turn's look into later recordings (kLaterLooks).
  EventScanEngine(TVyr4xFahrtDB& store, TransportTracker& tracker,
                  std::uint64_t laterLooks = kLaterLooks);

  Turn ScanEvents(bool restart, const std::string& customerDir,
                  const std::function<bool()>& keepGoing = {});

  int scanState() const { return scanState_; }
  std::uint32_t scanPosition() const { return scanPosition_; }
  bool codeEnabled(std::uint8_t code) const { return eventCodeEnabled_[code] != 0; }
  // The notices since the last call, oldest first.
  std::vector<Notice> takeNotices() { return std::exchange(notices_, {}); }

 private:
  // Where an event stands: the name of its monthly file, then its index there.
  struct Position {
    std::string file;
    std::uint32_t index = 0;
    bool operator<(const Position& other) const {
      return file != other.file ? file < other.file : index < other.index;
    }
  };

  Turn step(const std::string& customerDir, const std::function<bool()>& keepGoing);
  Turn begin(const std::string& customerDir);
  Turn fromFirst();
  Turn resume();
  // State 1 waits in `fromFile_` while no file is named at or after it but earlier ones are
  // there: goes on in those (from the first event, or resumes after the newest one the history
  // names).
  void goOnBefore();
  Turn follow(const std::function<bool()>& keepGoing);
  // The furthest event named among the last kResumeWindow records (confirmed_, and unconfirmed_
  // when a record whose event is on no file names a later one); false when none names one.
  // Gathers the records these events made into the tracker's AppliedRecords.
  bool findResumePoint();
  // The last whole event on file (the files read back from the newest).
  std::optional<Position> lastStoredEvent();
  // Where the unconfirmed resume point's event stands now (derived again), looked for by its
  // time from the furthest confirmed event on (from its month's file when none is later).
  std::optional<Position> findDerivedAgain();
  // Applies an event unless it lies at or before the resume point; false when it is held
  // (a failed write, or a look cut: lookHeld_).
  // Notes when it is the lost event the history stopped at, derived again.
  bool offer(const vyr4xevent_struct& event);
  void noteFound(const Position& at, double time);
  bool apply(const vyr4xevent_struct& event);

  TVyr4xFahrtDB& store_;
  TransportTracker& tracker_;
  const std::uint64_t laterLooks_;
  std::array<std::uint8_t, 256> eventCodeEnabled_{};
  int scanState_ = 0;
  std::uint32_t scanPosition_ = 0;
  Position resumeAt_;
  std::optional<Position> confirmed_;
  // With the time of the record's event.
  std::optional<std::pair<Position, double>> unconfirmed_;
  // State 1 starts at the first event of this file or a later one (any file when empty).
  std::string fromFile_;
  // The time of the event the history stopped at while it is on no file (the scan went on
  // without it).
  std::optional<double> lostTime_;
  std::vector<Notice> notices_;
  // Events up to here were applied before the restart (set while the scan has not passed it).
  std::optional<Position> appliedUpTo_;
  // The last event on file at the scan start: the records that events up to it append are
  // remembered with those applied before, since the CAN scanner may derive them again.
  std::optional<Position> storedEnd_;
  // The event whose write failed or whose look was cut, with its position.
  std::optional<std::pair<vyr4xevent_struct, std::uint32_t>> held_;
  // held_ waits for a look, not for the history to be written.
  bool lookHeld_ = false;
  std::string directory_;
};

}  // namespace vyr4
