// Local settings of a client program in its own INI file: the record `LocProperties` in the
// section "Local" (localsettings, vgllocprop) and free text keys in the section "rwLocal"
// (LocalSettingsSession, the steps of rwlocalsettings).
//
// A file that cannot be written is tried again at once until 500 ms of the given clock's tick
// have passed. Thread: the caller's (GUI) thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lib/ini/ini_file.h"
#include "lib/time/clock.h"

namespace vyr4 {

inline constexpr std::uint32_t kLocalSettingsRetryMs = 500;

struct LocProperties {
  std::u16string hostaddress = u"none";  // key "hostaddress"
  std::int32_t vyr4port = 6162;          // key "vyr4port"
  std::uint8_t lang1 = 0;                // key "lang1"
  std::uint8_t lang2 = 0;                // key "lang2"
  std::uint64_t clientid = 0;            // workstation identifier; not stored
  std::int32_t histagealert = 15;        // key "histagealert"
};

// Reads (write false) or writes the record in the section "Local" of iniFile, then rewrites
// the file (so a read creates a missing file). Reading takes the workstation identifier
// into clientid. False when the file could not be rewritten within the retry time.
bool localsettings(const std::u16string& iniFile, LocProperties& record, bool write,
                   std::uint64_t workstationId, const Clock& clock);

// Equal host address (exact), hub port and workstation identifier.
bool vgllocprop(const LocProperties& a, const LocProperties& b);

// Keys of the section "rwLocal" read and written on one held INI engine: open, any number of
// reads and writes, close (which rewrites the file). Nothing reaches the file before close.
class LocalSettingsSession {
 public:
  // Modes of rwlocalsettings.
  enum Mode : int { kOpen = 0, kWrite = 1, kRead = 2 };  // any other: close

  // One step; false when no engine is held for a write, read or close, when the engine refuses
  // the key or value, or when the close could not rewrite the file within the retry time.
  bool rwlocalsettings(const std::u16string& iniFile, const std::u16string& key,
                       std::u16string& value, int mode, const Clock& clock);

 private:
  std::unique_ptr<TVyr4xIni> held_;
};

// Runs attempt() until it returns true, again at once after each failure until retryMs of the
// clock's tick have passed since the first attempt; false then.
template <typename Attempt>
bool retryUntil(Attempt&& attempt, const Clock& clock, std::uint32_t retryMs) {
  const std::uint32_t start = clock.tick();
  for (;;) {
    if (attempt()) return true;
    if (clock.tick() - start > retryMs) return false;
  }
}

}  // namespace vyr4
