// The seven host programs of the product that the central server starts, watches and
// restarts, and the command line they get.
// Thread: pure data and functions, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "server/core/settings/ovano_properties.h"

namespace vyr4 {

struct HostProgram {
  const char* executable;           // as the product names it ("Vyr4QuvHost.exe")
  std::uint8_t hostType;            // client type it identifies with at the hub
  const char16_t* startLine;        // Memo1 line before the start in start-up step 6
  const char16_t* restartLine;      // Memo1 line before a restart
  const char16_t* notConnected;     // Memo2 line: running but not connected
  const char16_t* multiple;         // Memo2 line: several instances (the count follows)
};

inline constexpr std::size_t kHistoryHostIndex = 1;

inline constexpr std::array<HostProgram, 7> kHostPrograms{{
    {"Vyr4QuvHost.exe", 152, u"QuvSrv->Start", u"QuvSrv->Start", u"Quv-Host is not connected! Restart",
     u"Multiple Quv-Hosts detected..."},
    {"Vyr4HistoryHost.exe", 132, u"HistorySrv->Start", u"HistorySrv->Start",
     u"History-Host is not connected! Restart", u"Multiple History-Hosts detected..."},
    {"Vyr4DaxHost.exe", 140, u"CAN-View-Srv->Start", u"Vyr4DaxSrv->Start",
     u"Vyr4Dax-Host is not connected! Restart", u"Multiple Vyr4Dax-Hosts detected..."},
    {"Vyr4GfxHost.exe", 135, u"GraphX-Srv->Start", u"Vyr4GfxHost->Start",
     u"Vyr4Gfx-Host is not connected! Restart", u"Multiple Vyr4Gfx-Hosts detected..."},
    {"Vyr4ScanHost.exe", 156, u"BarCodeScan-Srv->Start", u"Vyr4ScanHost->Start",
     u"Vyr4Scan-Host is not connected! Restart", u"Multiple Vyr4Scan-Hosts detected..."},
    {"Vyr4SchedulerHost.exe", 157, u"Scheduler-Srv->Start", u"Vyr4SchedulerHost->Start",
     u"Vyr4SchedulerHost is not connected! Restart", u"Multiple Vyr4Scheduler-Hosts detected..."},
    {"Vyr4CommonDataHost.exe", 159, u"Common-Data-Srv->Start", u"Vyr4CommonDataHost->Start",
     u"Vyr4CommonDataHost is not connected! Restart", u"Multiple Vyr4CommonData-Hosts detected..."},
}};

inline constexpr char kHostConfigProgram[] = "Vyr4HostConfig.exe";
inline constexpr char16_t kHistoryHostWaiting[] = u"History-Host is not yet connected!";

// The arguments of a host program: "127.0.0.1", the hub port, "0", "0", the customer folder
// (UTF-8, as stored, one argument even with blanks) and "0".
std::vector<std::string> HostArguments(const OvanoProperties& properties);

// Starts, counts and stops programs by executable name.
// Thread: the main loop's thread.
class HostProcessControl {
 public:
  virtual ~HostProcessControl() = default;
  // Starts the program from the server's folder; false when it could not be started.
  virtual bool Start(const std::string& executable, const std::vector<std::string>& args) = 0;
  // After a failed Start: the path tried and the system's reason ("" when not known).
  virtual std::string LastStartFailure() const { return {}; }
  // Running instances of the program (processes of our own user).
  virtual int Count(const std::string& executable) = 0;
  // Asks every instance to end (SIGTERM, SIGKILL after a grace period); does not wait.
  virtual void Kill(const std::string& executable) = 0;
};

}  // namespace vyr4
