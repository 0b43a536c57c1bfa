// The scheduler host's data: 512 weekly schedules of 288 bytes, the 512 active flags, the
// recurring and the variable holiday list, their files in the data folder, and the evaluation
// that decides once a second which schedules are active now.
//
// A schedule byte is slot x 8 + column: slot 0..35 the 40-minute block of the day, column 0
// holidays, 1..7 Sunday..Saturday; bit b is the 5-minute step that starts b x 5 minutes into
// the slot.
//
// Every rewrite of a file goes through a temporary file and a rename; the active file is the
// exception (see active_file.h). Log lines go to the window's log through `log`.
// Owns the tables and the active file. Thread: the owner's thread only.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>

#include "lib/time/clock.h"
#include "scheduler/store/active_file.h"
#include "scheduler/store/holiday_list.h"
#include "scheduler/store/schedule_files.h"

namespace vyr4::scheduler {

// Where the evaluation shows each schedule's state (the window's status grid).
class StatusSink {
 public:
  virtual ~StatusSink() = default;
  virtual void ShowState(int schedule, bool active) = 0;
};

// The step of the day a moment falls in: whole seconds since local midnight s,
// slot = s / 2400, bit = (s mod 2400) / 300.
struct DayStep {
  int slot = 0;
  int bit = 0;
};
DayStep DayStepOf(int hour, int minute, int second);

class ScheduleStore {
 public:
  using Log = std::function<void(const std::u16string& line)>;

  ScheduleStore(std::filesystem::path dataFolder, const Clock& clock, Log log);

  // Loads the schedule file (when it cannot be loaded the table keeps its content) and then,
  // whatever became of it, the two holiday files. A holiday file that cannot be read is
  // logged; one that is missing only when the schedule file was loaded.
  void LoadSchedules();
  // Rewrites the schedule file (other sections and keys kept, the key of an all-zero schedule
  // removed) and both holiday files; a failure is logged and the other files still written.
  void SaveSchedules();
  // Whether the date (its day) is in either holiday list.
  bool IsHoliday(double date) const;
  // Decides every flag for the clock's now, shows each in `sink` and, after a change or at the
  // first evaluation, writes the active file; a write that failed is tried again every call
  // until it succeeds.
  void EvaluateSchedules(StatusSink& sink);
  void CloseActiveFile() { activeFile_.close(); }

  Schedule& schedule(int n) { return table_[n]; }
  const Schedule& schedule(int n) const { return table_[n]; }
  HolidayList& recurring() { return recurring_; }
  HolidayList& variable() { return variable_; }
  const HolidayList& recurring() const { return recurring_; }
  const HolidayList& variable() const { return variable_; }
  const ActiveFlags& activeFlags() const { return flags_; }
  bool activeFileOpen() const { return activeFile_.isOpen(); }

 private:
  bool loadScheduleFile();  // false when the file could not be loaded
  void loadHolidays(const char* file, HolidayList& list, const char16_t* failure,
                    bool missingIsFault);
  bool saveScheduleFile();
  void saveHolidays(const char* file, const HolidayList& list, const char16_t* failure);

  std::filesystem::path folder_;
  const Clock& clock_;
  Log log_;
  std::array<Schedule, kScheduleCount> table_{};
  ActiveFlags flags_{};
  HolidayList recurring_;
  HolidayList variable_;
  ActiveFlagFile activeFile_;
  bool firstEvaluation_ = true;
  bool writePending_ = false;
};

}  // namespace vyr4::scheduler
