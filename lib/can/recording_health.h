// The file-health check of the newest recording file, run at start-up and after a customer
// change while the gateway and the scanners are stopped.
//
// The newest file is damaged when its size is not a multiple of 40 or its last frame does not
// read as valid. A damaged file is rewritten from its readable frames (from its start up to
// the first record that does not read as a valid frame) into "<name without .CAN3>._new.can",
// which then replaces it by an atomic rename; the damaged original is kept in
// "CAN-Data/damaged/". A file that cannot be opened is left alone. Each repair, and each
// damaged file that cannot be repaired, is said to the options' report (health_report.h).
//
// Thread: the thread that owns the reader.
#pragma once

#include <cstdint>
#include <functional>

#include "lib/can/health_report.h"
#include "lib/can/record_writer.h"
#include "lib/can/recording_reader.h"
#include "platform/fs/keep_original.h"

namespace vyr4 {

enum class CanHealthResult : int { Done = 0, NoFile = 1, NoFolder = 4, CannotWrite = 5 };

struct CanHealthOptions {
  // Attempts to open the newest file, 100 ms apart, before giving up with CannotWrite.
  int openAttempts = 22;
  // Waits the given milliseconds (the real sleep when empty).
  std::function<void(std::uint32_t)> pause;
  // Hears what was repaired and what could not be.
  HealthReport report;
};

// Checks and repairs the newest file of the reader's folder. `repair` is the repair file
// (open only during the check). The reader's open file is closed at the end.
CanHealthResult checkNewestRecording(CanRecordingReader& reader, RecordWriter& repair,
                                     const CanHealthOptions& options = {});

// Name of the repair file of a recording path: its last four characters replaced by
// "_new.can" (Vyr3xCAN2022021715.CAN3 -> Vyr3xCAN2022021715._new.can).
std::string repairPathOf(const std::string& path);

}  // namespace vyr4
