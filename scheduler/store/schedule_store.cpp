/*
 * Keeps the 512 schedules and the two holiday lists in memory, reads and writes their files in the
 * data folder, and turns the clock's now into the active flags. LoadSchedules reads the schedule
 * file first, because whether that succeeded decides if missing holiday files are logged.
 * SaveSchedules writes each file on its own, so one failure does not stop the others.
 * EvaluateSchedules takes one byte and one bit per schedule from the day's column and the current
 * step. It shows every flag and writes the active file only when a flag moved, at the first run,
 * or after an unfinished write.
 */
#include "scheduler/store/schedule_store.h"

#include <fstream>
#include <optional>

#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"
#include "lib/time/datetime.h"
#include "platform/fs/atomic_file.h"

namespace vyr4::scheduler {

namespace {

std::u16string keyOf(int n) {
  // Key n is "sched" followed by n in decimal, so schedule 17 is stored under sched17.
  return u"sched" + utf2uni(std::to_string(n));
}

// A holiday file holds at most 1000 short lines; anything far bigger is refused whole.
constexpr std::size_t kMaxHolidayFileBytes = 4 * 1024 * 1024;

// The bytes of a regular file; nullopt when it is missing, no regular file, too big or cannot
// be read.
std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > kMaxHolidayFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::string bytes(size, '\0');
  // If the file shrank after its size was taken, the read comes up short and fails here.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
  return bytes;
}

// The integer in characters `from` and `from` + 1 (counted from 1) of a line; 0 when they are
// no number.
int fieldOf(const std::string& line, std::size_t from, std::size_t count) {
  // A line shorter than `from` gives 0; substr clamps the count, so a line that ends early hands
  // over only the characters that are left.
  if (line.size() < from) return 0;
  return StrToIntDef(std::string_view(line).substr(from - 1, count), 0);
}

}  // namespace

DayStep DayStepOf(int hour, int minute, int second) {
  const int s = hour * 3600 + minute * 60 + second;
  // Slots are 2400 s and bits 300 s: 13:47:20 gives s = 49640, slot 49640 / 2400 = 20 and bit
  // (49640 - 48000) / 300 = 5.
  return {s / 2400, (s % 2400) / 300};
}

ScheduleStore::ScheduleStore(std::filesystem::path dataFolder, const Clock& clock, Log log)
    : folder_(std::move(dataFolder)),
      clock_(clock),
      log_(std::move(log)),
      activeFile_(folder_ / kActiveFile) {}

void ScheduleStore::LoadSchedules() {
  // The lists are emptied before reading, so an unreadable holiday file leaves its list empty,
  // while the schedule table keeps its old rows when its file fails.
  recurring_.clear();
  variable_.clear();
  // A site without a schedule file is new or empty: its missing holiday files are no fault.
  const bool missingIsFault = loadScheduleFile();
  loadHolidays(kRecurringFile, recurring_, u"Load recurring holidays failed!", missingIsFault);
  loadHolidays(kVariableFile, variable_, u"Load variable holidays failed!", missingIsFault);
}

bool ScheduleStore::loadScheduleFile() {
  TVyr4xIni ini;
  if (!ini.loadini(utf2uni((folder_ / kScheduleFile).string()))) return false;
  for (int n = 0; n < kScheduleCount; ++n) {
    const std::string value = ini.ReadRawString(kScheduleSection, keyOf(n), "empty");
    // A key that is absent reads as "empty" and gives an all-zero schedule, which is the form
    // saveScheduleFile stores by deleting the key.
    table_[n] = value == "empty" ? Schedule{} : ScheduleFromHex(value);
  }
  ini.Close();
  return true;
}

void ScheduleStore::loadHolidays(const char* file, HolidayList& list, const char16_t* failure,
                                 bool missingIsFault) {
  const std::filesystem::path path = folder_ / file;
  const std::optional<std::string> bytes = readFile(path);
  if (!bytes) {
    std::error_code error;
    // Even with no schedule file, a holiday file that exists but cannot be read is still logged.
    if (missingIsFault || std::filesystem::exists(path, error)) log_(failure);
    return;
  }
  int dropped = 0;
  for (const std::string& line : SplitLines(*bytes)) {
    // Lines past the 1000th, lines that are too long and lines with control characters are counted
    // and skipped; the accepted lines keep their order.
    if (list.append(line) != HolidayList::Refusal::kNone) ++dropped;
  }
  if (dropped > 0) {
    log_(utf2uni(std::string(file) + ": " + std::to_string(dropped) +
                 " lines dropped (over 1000 lines, over 32 bytes or control characters)"));
  }
}

void ScheduleStore::SaveSchedules() {
  if (!saveScheduleFile()) log_(u"Save schedules failed!");
  saveHolidays(kRecurringFile, recurring_, u"Save recurring holidays failed!");
  saveHolidays(kVariableFile, variable_, u"Save variable holidays failed!");
}

bool ScheduleStore::saveScheduleFile() {
  TVyr4xIni ini;
  ini.loadini(utf2uni((folder_ / kScheduleFile).string()));  // missing: an empty store
  bool ok = true;
  for (int n = 0; n < kScheduleCount; ++n) {
    if (IsEmptySchedule(table_[n])) {
      ini.DeleteKey(kScheduleSection, keyOf(n));
    } else {
      // The write is tried for every schedule even after one has failed; `ok` only records that a
      // failure happened.
      ok = ini.WriteRawString(kScheduleSection, keyOf(n), ScheduleToHex(table_[n])) && ok;
    }
  }
  // UpdateFile is not called once a key write has failed.
  ok = ok && ini.UpdateFile();
  ini.Close();
  return ok;
}

void ScheduleStore::saveHolidays(const char* file, const HolidayList& list,
                                 const char16_t* failure) {
  // An empty list joins to an empty text and is still written.
  if (!writeFileAtomically(folder_ / file, JoinLines(list.lines()))) log_(failure);
}

bool ScheduleStore::IsHoliday(double date) const {
  const std::optional<DateTimeParts> d = decodeDateTime(date);
  if (!d) return false;
  for (const std::string& line : recurring_.lines()) {
    // The day is read from characters 1-2 and the month from 4-5; character 3 is never checked,
    // and digits that do not parse give 0, which matches no day.
    if (fieldOf(line, 1, 2) == d->day && fieldOf(line, 4, 2) == d->month) return true;
  }
  for (const std::string& line : variable_.lines()) {
    // The year is read from characters 7-10, so a line without a year gives 0 and never matches
    // here.
    if (fieldOf(line, 1, 2) == d->day && fieldOf(line, 4, 2) == d->month &&
        fieldOf(line, 7, 4) == d->year) {
      return true;
    }
  }
  return false;
}

void ScheduleStore::EvaluateSchedules(StatusSink& sink) {
  const double now = clock_.now();
  const std::optional<DateTimeParts> t = decodeDateTime(now);
  if (!t) return;
  // On a holiday, column 0 replaces the weekday; the byte layout expects dayOfWeek to give 1 to 7
  // for Sunday to Saturday.
  const int column = IsHoliday(now) ? 0 : dayOfWeek(now);
  const DayStep step = DayStepOf(t->hour, t->minute, t->second);
  // Slot 20 on a Tuesday (column 3) is byte 20 * 8 + 3 = 163; the largest byte is 35 * 8 + 7 =
  // 287.
  const int byte = step.slot * 8 + column;
  bool changed = false;
  for (int n = 0; n < kScheduleCount; ++n) {
    const std::uint8_t flag = (table_[n][byte] >> step.bit) & 1;
    // Every flag is stored and shown even after the first change; `changed` is used only to decide
    // whether to write.
    changed = changed || flag != flags_[n];
    flags_[n] = flag;
    sink.ShowState(n, flag != 0);
  }
  // The first call writes even when every flag is 0, so the file always starts out with the
  // current state.
  if (changed || firstEvaluation_) writePending_ = true;
  firstEvaluation_ = false;
  if (writePending_ && activeFile_.write(flags_)) writePending_ = false;
}

}  // namespace vyr4::scheduler
