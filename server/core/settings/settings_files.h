// The two settings files, key by key: section "Ovano" of the system-wide file Vyr4x.ini and
// section "Customer" of each customer's Vyr4xCustomer.ini. Readers apply every default and
// limit; writers write the keys in the files' order (keys they do not name survive).
// Thread: the caller's; the INI engine passed in belongs to it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "server/core/settings/ovano_properties.h"
#include "server/core/settings/smtp_password.h"

namespace vyr4 {

class TVyr4xIni;

inline constexpr char16_t kOvanoSection[] = u"Ovano";
inline constexpr char16_t kCustomerSection[] = u"Customer";
inline constexpr char16_t kCustomerFileName[] = u"Vyr4xCustomer.ini";

inline constexpr std::int32_t kDefaultHubPort = 6162;
inline constexpr std::int32_t kDefaultCanPort = 6161;
inline constexpr std::int32_t kDefaultUdpPort = 6160;
inline constexpr std::int32_t kDefaultSmtpPort = 25;

// The hub port as the reader keeps it: below 1024 or above 65535 gives 6162.
std::int32_t HubPortAsRead(std::int32_t port);
// Any other port as the reader keeps it: outside 1..65535 gives `fallback`.
std::int32_t PortAsRead(std::int32_t port, std::int32_t fallback);

// Reads Customer, vyr4port, Password, technician, redundancy, IPsibling and Vyrnr.
// `default_password` is asked only when the file holds no "Password" key.
void ReadOvanoSection(TVyr4xIni& ini, const std::function<std::u16string()>& default_password,
                      OvanoProperties& p);
// Writes dbdir, vyr4port, Customer, Password, technician, redundancy, IPsibling, Vyrnr.
// Every key the engine takes is written; false when it refused one (full, or a value holding
// a line end, which the file cannot hold), so that the caller can report it.
[[nodiscard]] bool WriteOvanoSection(const OvanoProperties& p, TVyr4xIni& ini);

// Reads the customer fields (autoconnect ... smtptls, CCwlist) with their defaults.
void ReadCustomerSection(TVyr4xIni& ini, OvanoProperties& p);
// Sets the customer fields to the values a missing file gives.
void SetCustomerDefaults(OvanoProperties& p);
// Writes the customer fields; the mail password scrambled with fillers from `filler`.
// Result as WriteOvanoSection.
[[nodiscard]] bool WriteCustomerSection(const OvanoProperties& p, const SmtpFillerSource& filler,
                                        TVyr4xIni& ini);

// `p` with the limits the readers apply (ports; without technician mode, or with an empty or
// unsafe name, the customer is "default"): the record as it will read back after a write.
OvanoProperties AsReadBack(OvanoProperties p);

}  // namespace vyr4
