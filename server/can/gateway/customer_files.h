// CustomerFiles: the gateway's two customer files. `Vyr4xMaxTAN.kvd` holds the highest TAN
// per controller, 256 u32 little-endian (1024 bytes), rewritten whole through a temporary
// file. `Vyr4Destinations.kvd` is an INI file of sections "Dest0", "Dest1", ... with the keys
// "dest" (number) and "name" (UTF-8); it is loaded again when the last load failed or is more
// than about 60 s old.
//
// Owns the INI engine of the destination lookup. Thread: one owner thread.
#pragma once

#include <filesystem>

#include "lib/ini/ini_file.h"
#include "server/can/gateway/gateway_ports.h"

namespace vyr4 {

class CustomerFiles final : public GatewayFiles {
 public:
  static constexpr double kReloadDays = 0.0007;

  void SetFolder(const std::filesystem::path& customerDir) override;
  TanTable LoadMaxTan() override;
  bool SaveMaxTan(const TanTable& table) override;
  DestinationLookup FindDestination(std::uint32_t number, double now) override;

 private:
  std::filesystem::path folder_;
  TVyr4xIni destinations_;
  bool loaded_ = false;
  bool everLoaded_ = false;
  double loadedAt_ = 0;
};

}  // namespace vyr4
