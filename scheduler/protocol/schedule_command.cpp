/*
 * Applies one text from a remote editor to the store and the reply machine. The text is read as
 * pairs by position, and each check looks at the current pair. Only a run of holiday values moves
 * it on, so a later command in the same text is seen only when it directly follows such a run.
 * E.g. "SetVarHoliday=a;SaveSchedule=1;" appends a and saves.
 */
#include "scheduler/protocol/schedule_command.h"

#include <algorithm>

#include "lib/text/codepage.h"
#include "lib/text/convert.h"
#include "lib/text/params.h"

namespace vyr4::scheduler {

namespace {

// "SetSchedule=" four digits ";Data=": the data begin behind these 22 characters.
constexpr std::size_t kDataOffset = 22;

struct Pair {
  std::string name;
  std::string value;
  bool is(std::string_view n, std::string_view v) const { return name == n && value == v; }
};

Pair pairAt(std::string_view text, int index) {
  Pair pair;
  pair.name = decodeparraw(text, index);
  pair.value = decodevalraw(pair.name);
  return pair;
}

// Appends the values of consecutive `name` pairs from the current one on; the pair that ends
// the run stays current.
void appendHolidays(std::string_view text, int& index, Pair& pair, std::string_view name,
                    HolidayList& list, const ScheduleStore::Log& log) {
  int refused = 0;
  // The run stops at a pair of another name or with an empty value; refused values are counted
  // while the rest are still appended.
  while (pair.name == name && !pair.value.empty()) {
    if (list.append(pair.value) != HolidayList::Refusal::kNone) ++refused;
    pair = pairAt(text, ++index);
  }
  if (refused > 0) {
    log(utf2uni(std::string(name) + ": " + std::to_string(refused) +
                " values refused (over 32 bytes, control characters or list full)"));
  }
}

bool fourDigits(std::string_view value) {
  return value.size() == 4 &&
         std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void setSchedule(std::string_view text, const Pair& pair, ScheduleStore& store,
                 const ScheduleStore::Log& log) {
  // A value that is no number defaults to kScheduleCount and so is refused as out of range.
  const int n = StrToIntDef(pair.value, kScheduleCount);
  const char* refusal = nullptr;
  if (n < 0 || n >= kScheduleCount) {
    refusal = "number outside 0 to 511";
  } else if (!fourDigits(pair.value)) {
    refusal = "number not written with four digits";
  } else if (text.size() < kDataOffset + kScheduleBytes) {
    refusal = "fewer than 288 data bytes";
  } else if (pairAt(text, 1).name != "Data") {
    refusal = "no Data";
  }
  if (refusal != nullptr) {
    // The logged value is cut to its first 8 bytes.
    log(u"SetSchedule=" + cp1252_to_utf16(pair.value.substr(0, 8)) + u" refused: " +
        utf2uni(refusal));
    return;
  }
  const std::string_view data = text.substr(kDataOffset, kScheduleBytes);
  std::copy(data.begin(), data.end(), store.schedule(n).begin());
}

}  // namespace

void HandleScheduleCommand(std::string_view text, int connection, ScheduleStore& store,
                           ReplyMachine& replies, const ScheduleStore::Log& log) {
  // Connection numbers outside 0..999 are dropped before any parsing.
  if (connection < 0 || connection >= ReplyMachine::kConnections) return;
  int index = 0;
  Pair pair = pairAt(text, index);
  if (pair.is("ScheduleReq", "1")) replies.Request(connection);
  if (pair.is("ClearRepHoliday", "1")) store.recurring().clear();
  if (pair.name == "SetRepHoliday")
    appendHolidays(text, index, pair, "SetRepHoliday", store.recurring(), log);
  if (pair.is("ClearVarHoliday", "1")) store.variable().clear();
  if (pair.name == "SetVarHoliday")
    appendHolidays(text, index, pair, "SetVarHoliday", store.variable(), log);
  if (pair.name == "SetSchedule") setSchedule(text, pair, store, log);
  if (pair.is("SaveSchedule", "1")) store.SaveSchedules();
  // Only a text that is exactly "sendok" frees the reply machine's send slot.
  if (text == "sendok") replies.SendOk();
}

}  // namespace vyr4::scheduler
