// TVyr4xBasic: the basic component every program and every service thread holds.
//
// A facade: each method is a short call into the focused module that owns the logic
// (conversions, directories and processes, log files, time texts, language texts).
// Per-object state (stopwatches, the log file name, the minimum date) lives here.
// Thread: an object is used by the thread that owns it; it takes no locks.
#pragma once

namespace vyr4 {

class TVyr4xBasic {
 public:
  TVyr4xBasic();
  virtual ~TVyr4xBasic();

  TVyr4xBasic(const TVyr4xBasic&) = delete;
  TVyr4xBasic& operator=(const TVyr4xBasic&) = delete;

  // --- conversions and CRC (lib/text) ---

  // --- parameter strings (lib/text) ---

  // --- directories, files and processes (lib/basic, platform/process) ---

  // --- log files, stopwatches and time texts (lib/basic, lib/time) ---

  // --- language texts and code-to-text tables (lib/lang) ---

 private:
};

}  // namespace vyr4
