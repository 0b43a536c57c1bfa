// TSettingsServer: the central server's settings service. Owns the live settings record,
// the temporary record that settings clients edit and the list of customer folders; reads
// and writes the two settings files; hands complete copies of the live record to every thread;
// keeps its own hub link (SettingsHubLink) and answers the settings clients' commands.
//
// A component of the main loop, not a window: the main window (SettingsOwner) runs the
// customer routine, shows the operator lines and the customer, gives its connection display
// and closes the server.
// Thread: every method on the main loop's thread, except GetProperties (any thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/basic/line_budget.h"
#include "lib/basic/vyr4x_basic.h"
#include "lib/time/clock.h"
#include "server/core/hubends/connection_ends_port.h"
#include "server/core/settings/customer_folders.h"
#include "server/core/settings/ovano_properties.h"
#include "server/core/settings/settings_owner.h"
#include "server/core/settings/settings_sender.h"
#include "server/core/settings/smtp_password.h"

namespace vyr4 {

namespace plat {
class EventLoop;
class Timer;
}  // namespace plat
struct FileReplacement;
class SettingsHubLink;

struct SettingsServerOptions {
  // The main loop: the hub link and its timers run on it. Without one there is no link (a
  // sender can be attached with SetSender).
  plat::EventLoop* loop = nullptr;
  // Where the installation's default settings file is looked for, in order; empty means the
  // data directory, then the program's home directory.
  std::vector<std::u16string> default_folders;
  // The tick of the line budgets; the system clock when null.
  const Clock* clock = nullptr;
  // The hub of this process, which tells the link of the connections that end (it outlives
  // the settings service); none: the link follows no ends.
  ConnectionEndsPort* ends = nullptr;
};

class TSettingsServer {
 public:
  // The product's host service program, ended and uninstalled by the remote update.
  static constexpr const char* kHostServiceProgram = "Vyr4HostSrv.exe";
  // How often the lines left out of the budgets are reported (the main loop's timer).
  static constexpr std::chrono::milliseconds kLeftOutReportInterval{1000};

  explicit TSettingsServer(SettingsOwner& owner, SettingsServerOptions options = {});
  ~TSettingsServer();

  TSettingsServer(const TSettingsServer&) = delete;
  TSettingsServer& operator=(const TSettingsServer&) = delete;

  // --- life cycle ---

  // Start-up: no reconnect attempts, the live record read from both settings files (each
  // narrowed to its owner when others could read it), the temporary files of every save that
  // was killed removed from the data folders, the hub link closed. The temporary
  // record stays as it is (empty after construction).
  void ReloadSettings();
  // Any thread: a complete copy of the live record, never one in the middle of a change.
  OvanoProperties GetProperties() const;
  // Change mask between the live record and `record` as it will read back from the files.
  std::uint32_t ChangedPropertiesMask(const OvanoProperties& record) const;
  // Hub port changed: the owner closes the server; otherwise it re-initialises the services.
  void RestartServices(std::uint32_t mask);
  // "Connect last System": marks the customer selected and runs the customer routine.
  void ApplySettings();

  // --- settings files ---

  // Fills the live record from Vyr4x.ini and the customer file. A data root or customer
  // folder that cannot be made is never used as a folder (the operator is told; see
  // PlaceCustomerFolder). The customer folders are shown to the operator, within the
  // budget of `connection` when a client's command led here.
  void ReadProperties(std::optional<int> connection = std::nullopt);
  // Writes section "Ovano" of Vyr4x.ini from the live record; false (logged) when the file
  // was not written whole.
  bool WriteProperties();
  // Fills the customer fields of `record` from that customer's file in record.DBDir.
  void ReadCustomerIni(const std::u16string& name, OvanoProperties& record) const;
  // Writes the customer fields of the live record to that customer's file; false (logged)
  // when the file was not written whole.
  bool WriteCustomerIni(const std::u16string& name);
  // Refills CustomerList from the live data root and shows it to the operator.
  void ListCustomers();
  // The index in four digits followed by a customer name (see FormatCustomerEntry).
  std::u16string FormatCustomerEntry(int index) const;
  // TempProperties := the live record moved to customer `name`, whose folder is created.
  // False (nothing changed) for a name that is not a single folder name or whose folder
  // cannot be made.
  bool ReadTempCustomer(const std::u16string& name);
  std::string EncodeSmtpPassword(const std::u16string& password) const;
  std::u16string DecodeSmtpPassword(const std::string& scrambled) const;

  // --- hub link and remote settings protocol ---

  // One hub connection attempt now, then one every 5000 ms; StopSettingsLink ends the attempts.
  void StartSettingsLink();
  void StopSettingsLink();
  // One command text of a settings client ("set"/"get", 8-character key, value) from hub
  // connection `connection`; every change it makes is logged with the connection and its
  // address. The lines a command writes (changes, password reads, refusals, the customer
  // folders shown to the operator) have a budget per kind and connection; past it they are
  // counted, and WriteLeftOutLines reports the counts.
  void HandleSettingsCommand(const std::string& data, int connection = 0);
  // At most once a second: one line per kind and connection with the count of the lines left
  // out since the last report (the customer folders' count also to the operator). The main
  // loop's timer calls it every second; so does every command.
  void WriteLeftOutLines();
  // The "OvanData" dump of the main window's connection display.
  void SendOvanData();
  // Replaces the link as the receiver of replies (tests); null sends nothing.
  void SetSender(SettingsSender* sender) { sender_ = sender; }
  // How the remote update waits between its steps (tests replace it).
  void SetPause(std::function<void(std::chrono::milliseconds)> pause) { pause_ = std::move(pause); }
  SettingsHubLink* link() { return link_.get(); }

  // --- state ---

  const OvanoProperties& Properties() const { return properties_; }
  // Replaces the live record (the settings commands apply edits this way).
  void SetProperties(const OvanoProperties& record);
  OvanoProperties& TempProperties() { return temp_properties_; }
  const CustomerNames& CustomerList() const { return customer_list_; }
  // The temporary record was filled ("begin", a customer command).
  bool TempPropertiesFilled() const { return temp_filled_; }

 private:
  std::u16string DefaultSettingsPassword();
  // Kinds of line a settings client's command causes.
  enum class LineKind { kChange, kPasswordRead, kRefused, kCustomerFolder };
  bool AllowLine(LineKind kind, int connection);

  void Log(const std::u16string& line);
  // A line for the log and the operator lines (which still show it when the log's disk is full).
  void Tell(const std::u16string& line);
  void LogChange(int connection, const std::string& change);
  // The remote address of the connection whose command is handled: the ended one's while the
  // link still reads its frames (the hub may have given the number to another already).
  std::string AddressOf(int connection) const;
  void RemoveLeftTemporaries();
  void NarrowSecretFiles();
  int LinkState() const { return sender_ ? sender_->Connected() : 0; }
  void Send(const std::string& payload);

  // Handling of "set" commands; true when the command turns into "get temp".
  bool HandleSet(const std::string& key, const std::string& value, int connection,
                 std::string& reply);
  void HandleGet(const std::string& key, int connection, std::string& reply);
  // Refills CustomerList from the data root `root` and shows it to the operator, within the
  // budget of `connection` when a client's command asked for it.
  void ShowCustomers(const std::u16string& root, std::optional<int> connection);
  bool SelectCustomer(const std::string& value);
  bool NewCustomer(const std::string& value, int connection);
  // Applies the temporary record; false when it was refused (nothing to apply, not saved).
  bool Execute(int connection);
  void PlaceCustomerFolder(OvanoProperties& next);
  bool OvanoFileBytes(const OvanoProperties& record, FileReplacement& file);
  bool CustomerFileBytes(const OvanoProperties& record, const std::u16string& folder,
                         FileReplacement& file);
  // Both settings files, or neither; `reason` says why not, for the operator.
  bool WriteSettingsFiles(OvanoProperties& record, std::u16string& reason);
  void RemoteUpdate();
  void SendLines(const std::vector<std::string>& lines);

  SettingsOwner& owner_;
  std::vector<std::u16string> default_folders_;
  TVyr4xBasic Vyr4xBasic1;
  SmtpFillerSource filler_;
  std::function<void(std::chrono::milliseconds)> pause_;
  SettingsSender* sender_ = nullptr;
  bool temp_filled_ = false;
  bool save_failure_told_ = false;  // the operator knows the settings files cannot be written
  const Clock* clock_;
  LineLimiter<LineKind> lines_;

  mutable std::mutex properties_mutex_;  // writes of properties_ and reads off the main thread
  OvanoProperties properties_;
  OvanoProperties temp_properties_;
  CustomerNames customer_list_;

  std::unique_ptr<plat::Timer> lines_timer_;  // reports the lines left out
  std::unique_ptr<SettingsHubLink> link_;     // last: its events use the members above
};

}  // namespace vyr4
