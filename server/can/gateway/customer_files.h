// CustomerFiles: the gateway's two customer files. `Vyr4xMaxTAN.kvd` holds the highest TAN
// per controller, 256 u32 little-endian (1024 bytes, no header): a changed entry is written in
// place with one positioned write (a killed process loses nothing written), the file is
// brought to disk off the gateway thread every few seconds and at stop, and a file that is
// missing, not 1024 bytes long or failed a write is rewritten whole through a temporary file.
// `Vyr4Destinations.kvd` is an INI file of sections "Dest0", "Dest1", ... with the keys
// "dest" (number) and "name" (UTF-8); it is loaded again when the last load failed or is more
// than about 60 s old.
//
// Owns the INI engine of the destination lookup, the TAN file's descriptor and its syncer.
// Thread: one owner thread (the gateway's); the syncer has a thread of its own.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "lib/ini/ini_file.h"
#include "server/can/gateway/deferred_sync.h"
#include "server/can/gateway/gateway_ports.h"

namespace vyr4 {

class CustomerFiles final : public GatewayFiles {
 public:
  static constexpr double kReloadDays = 0.0007;
  static constexpr std::chrono::milliseconds kSyncPeriod{3000};

  CustomerFiles();
  ~CustomerFiles() override;
  CustomerFiles(const CustomerFiles&) = delete;
  CustomerFiles& operator=(const CustomerFiles&) = delete;

  void SetFolder(const std::filesystem::path& customerDir) override;
  TanTable LoadMaxTan() override;
  void NoteMaxTan(std::uint8_t cc, std::uint32_t tan) override;
  DestinationLookup FindDestination(std::uint32_t number, double now) override;

  // An entry was noted since the last write.
  bool MaxTanNoted() const { return noted_; }
  // Writes what was noted; false (with LastError) when the file could not be written: the
  // table stays in memory, and the write after the next change writes it whole.
  [[nodiscard]] bool WriteNotedMaxTan();
  // Brings the written TANs to disk now (at stop); false when that failed.
  bool SyncMaxTan() { return sync_.SyncNow(); }
  const std::string& LastError() const { return lastError_; }

 private:
  static constexpr std::size_t kEntries = 256;
  std::filesystem::path MaxTanPath() const;
  bool WriteWholeMaxTan();
  bool WriteMaxTanEntries();
  void CloseMaxTan();

  std::filesystem::path folder_;
  TanTable maxTan_{};             // as written, and the noted entries
  std::size_t first_ = kEntries;  // the entries first_..last_ wait to be written
  std::size_t last_ = 0;
  bool noted_ = false;
  bool whole_ = false;  // the file is known to hold all 1024 bytes
  int fd_ = -1;
  std::string lastError_;
  DeferredSync sync_{kSyncPeriod};
  TVyr4xIni destinations_;
  bool loaded_ = false;
  bool everLoaded_ = false;
  double loadedAt_ = 0;
};

}  // namespace vyr4
