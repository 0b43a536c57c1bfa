// The file-health run of the server's start-up, before either scanner is armed: the newest
// recording repaired, event files named after a later month than both the clock and the newest
// recording set aside, the newest event file repaired, the event files after one whose tail a
// power cut took set aside (event_file_joins.h), the transport history repaired, and the texts
// that point past the end of a cut text file cleared. Each repair and what it dropped is said on
// `say`; `step` hears the step numbers 3 to 8 as the run reaches them.
// Thread: the caller's; `can` and `store` are the caller's and stay open on `dir` afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "lib/can/vyr4x_can.h"
#include "lib/history/vyr4x_fahrt_db.h"

namespace vyr4 {

void RunFileHealth(TVyr4xCAN& can, TVyr4xFahrtDB& store, const std::string& dir,
                   const std::function<void(std::int32_t)>& step,
                   const std::function<void(const std::u16string&)>& say);

}  // namespace vyr4
