// TSettingsServer: the central server's settings service. Owns the live settings record,
// the temporary record that settings clients edit and the list of customer folders; reads
// and writes the two settings files; hands complete copies of the live record to every thread.
//
// A component of the main loop, not a window: the main window (SettingsOwner) runs the
// customer routine and shows the operator lines.
// Thread: every method on the main loop's thread, except GetProperties (any thread).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "lib/basic/vyr4x_basic.h"
#include "server/core/settings/customer_folders.h"
#include "server/core/settings/ovano_properties.h"
#include "server/core/settings/settings_owner.h"
#include "server/core/settings/smtp_password.h"

namespace vyr4 {

class TSettingsServer {
 public:
  // `default_folders`: where the installation's default settings file is looked for, in
  // order; empty means the data directory, then the program's home directory.
  explicit TSettingsServer(SettingsOwner& owner, std::vector<std::u16string> default_folders = {});
  ~TSettingsServer();

  TSettingsServer(const TSettingsServer&) = delete;
  TSettingsServer& operator=(const TSettingsServer&) = delete;

  // --- life cycle ---

  // Start-up: reads the live record from both settings files.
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

  // Fills the live record from Vyr4x.ini and the customer file.
  void ReadProperties();
  // Writes section "Ovano" of Vyr4x.ini from the live record.
  void WriteProperties();
  // Fills the customer fields of `record` from that customer's file in record.DBDir.
  void ReadCustomerIni(const std::u16string& name, OvanoProperties& record) const;
  // Writes the customer fields of the live record to that customer's file.
  void WriteCustomerIni(const std::u16string& name);
  // Refills CustomerList from the live data root and shows it to the operator.
  void ListCustomers();
  // The index in four digits followed by a customer name (see FormatCustomerEntry).
  std::u16string FormatCustomerEntry(int index) const;
  // TempProperties := the live record moved to customer `name`, whose folder is created.
  // False (nothing changed) for a name that is not a single folder name.
  bool ReadTempCustomer(const std::u16string& name);
  std::string EncodeSmtpPassword(const std::u16string& password) const;
  std::u16string DecodeSmtpPassword(const std::string& scrambled) const;

  // --- state ---

  const OvanoProperties& Properties() const { return properties_; }
  // Replaces the live record (the settings commands apply edits this way).
  void SetProperties(const OvanoProperties& record);
  OvanoProperties& TempProperties() { return temp_properties_; }
  const CustomerNames& CustomerList() const { return customer_list_; }

 private:
  std::u16string DefaultSettingsPassword();
  void Log(const std::u16string& line);

  SettingsOwner& owner_;
  std::vector<std::u16string> default_folders_;
  TVyr4xBasic Vyr4xBasic1;
  SmtpFillerSource filler_;

  mutable std::mutex properties_mutex_;  // writes of properties_ and reads off the main thread
  OvanoProperties properties_;
  OvanoProperties temp_properties_;
  CustomerNames customer_list_;
};

}  // namespace vyr4
