// The alarm-manager client protocol of AlarmEngine: the commands of the clients (kind 25),
// the definition, state and client-id lines, and the scans the send cycle takes items from.
#include <type_traits>

#include "lib/protocol/hub_frame.h"
#include "lib/text/codepage.h"
#include "lib/text/convert.h"
#include "lib/text/params.h"
#include "server/services/alarm/alarm_engine.h"
#include "server/services/alarm/alarm_file.h"

namespace vyr4::alarm {
namespace {

// Valid indices run from 0 to kAlarmCount - 1. The callers pass -1 as StrToIntDef's default, so a
// value that is no number falls outside this range and is refused.
bool validAlarm(int n) {
  return n >= 0 && n < kAlarmCount;
}

// Sets the field named `key` of `alarm` from a client's value, a text within its limit;
// nothing when no field has the key.
void setField(vyr4Alarm& alarm, std::u16string_view key, const std::u16string& value) {
  // The visitor is called for every stored field, but only the one whose key matches is written.
  // An unknown key therefore changes nothing, and a key given twice keeps its later value.
  forEachAlarmField(alarm, [&](std::u16string_view name, auto& field) {
    if (name != key) return;
    using T = std::remove_cvref_t<decltype(field)>;
    if constexpr (std::is_same_v<T, std::u16string>) {
      field = value;
      LimitClientText(name, field);
    } else if constexpr (std::is_same_v<T, std::string>) {
      // Byte fields get the wide value converted to code page 1252 first, so the limit counts the
      // converted bytes.
      field = utf16_to_cp1252(value);
      LimitClientText(name, field);
    } else if constexpr (std::is_same_v<T, bool>) {
      // Any nonzero number sets the flag; a value that is no number gives the default 0 and so
      // clears it.
      field = StrToIntDef(value, 0) != 0;
    } else if constexpr (std::is_same_v<T, ZoneSet>) {
      field = ParseZoneList(value);
    } else {
      // Other numeric fields fall back to 0, and the two popup colours to 65535. The cast to the
      // field's own type keeps only its low bits: -1 in a uint32_t field becomes 4294967295, and
      // 256 in a uint8_t field becomes 0.
      const bool colour = name == u"popupcolor0" || name == u"popupcolor1";
      field = static_cast<T>(StrToIntDef(value, colour ? 65535 : 0));
    }
  });
}

}  // namespace

// The command's first parameter gives the key, with its value split off. Only setalarm, savealarm
// and resetalarm can return an AppliedChange. getalarm only marks lines for the send cycle, and
// unknown keys or refused commands also give nullopt.
std::optional<AppliedChange> AlarmEngine::HandleCommand(std::string_view text) {
  const std::u16string wide = cp1252_to_utf16(text);
  std::u16string key = decodepar(wide, 0);
  const std::u16string value = decodeval(key);
  if (key == u"getalarm") {
    if (value == u"all") {
      // Only "all" also asks for the client-id list, and free entries get no marks, so they send
      // nothing.
      clientListRequested_ = true;
      for (int n = 0; n < kAlarmCount; ++n) {
        if (table_.alarms[static_cast<std::size_t>(n)].name.empty()) continue;
        table_.recordWanted.set(static_cast<std::size_t>(n));
        table_.stateWanted.set(static_cast<std::size_t>(n));
      }
    } else if (const int n = StrToIntDef(value, -1); validAlarm(n)) {
      table_.recordWanted.set(static_cast<std::size_t>(n));
      table_.stateWanted.set(static_cast<std::size_t>(n));
    }
  } else if (key == u"setalarm") {
    // A refused or malformed setalarm gives -1 and is not reported as applied.
    if (const int n = ParseSetAlarm(wide); n >= 0)
      return AppliedChange{"setalarm=" + std::to_string(n)};
  } else if (key == u"savealarm") {
    // Reported as applied only when SaveAlarms reports success.
    if (SaveAlarms()) return AppliedChange{"savealarm"};
  } else if (key == u"resetalarm") {
    if (const int n = StrToIntDef(value, -1); validAlarm(n)) {
      ResetAlarm(n);
      return AppliedChange{"resetalarm=" + std::to_string(n)};
    }
  }
  return std::nullopt;
}

// Parameter 1 must be alarmnr with a valid index. The fields are applied to a copy, so a refused
// command leaves the table as it was. Example: with entries 0 to 3 named, FirstFree() is 4; naming
// entry 4 is accepted, but naming entry 5 is refused.
int AlarmEngine::ParseSetAlarm(std::u16string_view text) {
  std::u16string first = decodepar(text, 1);
  const std::u16string number = decodeval(first);
  if (first != u"alarmnr") return -1;
  const int n = StrToIntDef(number, -1);
  if (!validAlarm(n)) return -1;
  vyr4Alarm edited = table_.alarms[static_cast<std::size_t>(n)];
  // The loop starts again at parameter 1, so alarmnr itself passes through setField, where no
  // field has that key. The loop ends at the first parameter whose key is empty.
  for (int i = 1;; ++i) {
    std::u16string key = decodepar(text, i);
    const std::u16string value = decodeval(key);
    if (key.empty()) break;
    setField(edited, key, value);
  }
  // Loading and saving stop at the first free entry: a named alarm behind it would be lost.
  if (!edited.name.empty() && n > table_.FirstFree()) {
    writeLine(LineKind::kRefusedSet, n, [&] {
      return u"AlMa_Server: setalarm refused for alarm " + utf2uni(std::to_string(n)) +
             u": an alarm before it is free";
    });
    return -1;
  }
  table_.alarms[static_cast<std::size_t>(n)] = std::move(edited);
  table_.recordWanted.set(static_cast<std::size_t>(n));
  // A setalarm that clears the name deletes the alarm, which closes the gap in the run of named
  // entries.
  if (table_.alarms[static_cast<std::size_t>(n)].name.empty()) deleteAlarm(n);
  return n;
}

// Copies the whole alarm, run-time state included, and carries its output and popup marks. Both
// lines of the target are marked, so clients learn the new contents at that index.
void AlarmEngine::moveEntry(int from, int to) {
  const auto f = static_cast<std::size_t>(from);
  const auto t = static_cast<std::size_t>(to);
  table_.alarms[t] = table_.alarms[f];
  table_.outputPending.set(t, table_.outputPending.test(f));
  table_.popupShown.set(t, table_.popupShown.test(f));
  table_.recordWanted.set(t);
  table_.stateWanted.set(t);
}

// The entries behind a deleted one move down by one place with their marks, up to and with
// the first free entry; the entry that was emptied last has no output or popup of its own.
// Nothing moves behind the last entry: only its definition line goes out.
void AlarmEngine::deleteAlarm(int n) {
  // Example: entries 0 to 4 named and entry 2 deleted. Entries 3 and 4 move down to 2 and 3, then
  // free entry 5 is copied into 4; since that name is empty, emptied becomes 5.
  int emptied = kAlarmCount - 1;
  for (int i = n; i < kAlarmCount - 1; ++i) {
    moveEntry(i + 1, i);
    if (table_.alarms[static_cast<std::size_t>(i)].name.empty()) {
      emptied = i + 1;
      break;
    }
  }
  const auto e = static_cast<std::size_t>(emptied);
  // Only reached when the move found no free entry: entry 999 still holds its own alarm after
  // being copied to 998, so its name is cleared here.
  if (emptied == kAlarmCount - 1) table_.alarms[e].name.clear();
  table_.recordWanted.set(e);
  if (n < kAlarmCount - 1) table_.stateWanted.set(e);
  table_.outputPending.reset(e);
  table_.popupShown.reset(e);
  // The popup list is rebuilt because the indices of the moved popups have shifted.
  BuildPopupList();
}

// Writes every stored field as key=value in forEachAlarmField's order, with wide texts in code
// page 1252. uint8_t and uint16_t fields print as numbers, and uint32_t fields as signed, so a
// colour of 4294967295 goes out as -1.
std::string AlarmEngine::DefinitionLine(int n) const {
  std::string line = "setalarm=" + std::to_string(n) + ";";
  forEachAlarmField(table_.alarms[static_cast<std::size_t>(n)],
                    [&](std::u16string_view key, const auto& field) {
                      using T = std::remove_cvref_t<decltype(field)>;
                      line += utf16_to_cp1252(key) + "=";
                      if constexpr (std::is_same_v<T, std::u16string>) {
                        line += utf16_to_cp1252(field);
                      } else if constexpr (std::is_same_v<T, std::string>) {
                        line += field;
                      } else if constexpr (std::is_same_v<T, bool>) {
                        line += field ? "1" : "0";
                      } else if constexpr (std::is_same_v<T, ZoneSet>) {
                        line += ZoneListText(field);
                      } else if constexpr (std::is_same_v<T, std::uint32_t>) {
                        line += std::to_string(static_cast<std::int32_t>(field));
                      } else {
                        line += std::to_string(field);
                      }
                      line += ";";
                    });
  return line;
}

std::string AlarmEngine::StateLine(int n) const {
  return "setalmstate=" + std::to_string(n) +
         ";almstate=" + std::to_string(table_.alarms[static_cast<std::size_t>(n)].almstate) + ";";
}

// The list goes out only after getalarm=all asked for it. A failed send leaves the request
// pending, so a later cycle tries again.
bool AlarmEngine::SendClientIdList(const std::string& clientList) {
  if (!clientListRequested_) return false;
  if (!ports_.SendText("clidlist=" + clientList + ";")) return false;
  clientListRequested_ = false;
  return true;
}

// Resumes after the last visited index and sends at most one line per call. An index with both
// marks sends its definition now and its state on a later pass. At the end, the scan resets to -1
// and returns false, so the other senders get a turn; a failed send keeps its mark for a later
// pass.
bool AlarmEngine::SendAlarmRecords() {
  for (;;) {
    if (++recordIndex_ >= kAlarmCount) {
      recordIndex_ = -1;
      return false;
    }
    const auto i = static_cast<std::size_t>(recordIndex_);
    if (!table_.recordWanted.test(i) && !table_.stateWanted.test(i)) continue;
    const bool record = table_.recordWanted.test(i);
    const std::string line = record ? DefinitionLine(recordIndex_) : StateLine(recordIndex_);
    // The alarm file's texts are not limited: a definition too long for one frame cannot go.
    if (line.size() > kHubMaxPayload) {
      ports_.Log(u"AlMa_Server: the definition of alarm " + utf2uni(std::to_string(recordIndex_)) +
                 u" is too long for one message and is not sent");
      // Only the definition mark is dropped; a pending state line still goes out on a later pass.
      table_.recordWanted.reset(i);
      continue;
    }
    if (!ports_.SendText(line)) return false;
    (record ? table_.recordWanted : table_.stateWanted).reset(i);
    return true;
  }
}

// Sends one item per call in this order of priority, and the || chain stops at the first sender
// that returns true.
bool AlarmEngine::SendNextItem() {
  return SendAlarmRecords() || SendNextZoneCommand() || SendNextOutputCommand() ||
         CheckAlarms(false);
}

}  // namespace vyr4::alarm
