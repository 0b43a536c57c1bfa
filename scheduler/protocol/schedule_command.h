// The remote editors' text commands to the scheduler host (8-bit texts of "name=value;" pairs,
// message type 3). A current pair starts as the first pair; the rows run in this order on it:
//   "ScheduleReq=1"      the requester's reply sequence starts (again)
//   "ClearRepHoliday=1"  empties the recurring list
//   "SetRepHoliday=x"    appends x, then the next pair while it is one of these with a value
//   "ClearVarHoliday=1", "SetVarHoliday=x"   the same for the variable list
//   "SetSchedule=NNNN;Data=" + 288 bytes    replaces schedule NNNN (0..511)
//   "SaveSchedule=1"     writes the files
//   the text "sendok"    releases the reply in flight
// A list row leaves the pair that ended it current, so a later row can act on it.
// "SetSchedule" acts only with exactly four digits and all 288 data bytes present; holiday
// values the lists refuse (see holiday_list.h) are left out. Each refusal is one log line.
// Texts from connection numbers of 1000 or more are ignored. Editors are not authenticated:
// the hub admits only what its own checks let through.
// Thread: the owner's thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "scheduler/protocol/reply_machine.h"
#include "scheduler/store/schedule_store.h"

namespace vyr4::scheduler {

void HandleScheduleCommand(std::string_view text, int connection, ScheduleStore& store,
                           ReplyMachine& replies, const ScheduleStore::Log& log);

}  // namespace vyr4::scheduler
