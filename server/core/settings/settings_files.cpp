/*
 * Moves OvanoProperties to and from the "Ovano" and "Customer" INI sections through TVyr4xIni,
 * clamping ports and masking bytes on read. AsReadBack applies the same read limits to a record
 * held in memory. Each reader fills only the fields of its own section, so a full record needs
 * ReadOvanoSection plus either ReadCustomerSection or SetCustomerDefaults. The writers chain every
 * write with &=, so each key is still attempted after a refusal, and the result is false if any
 * write was refused.
 */
#include "server/core/settings/settings_files.h"

#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"
#include "server/core/settings/customer_folders.h"

namespace vyr4 {
namespace {

constexpr std::int32_t kLowestHubPort = 1024;
constexpr std::int32_t kHighestPort = 65535;
// The default of the mail texts and of IPsibling; ReadCustomerSection also treats a stored "none"
// as "no mail password".
const std::u16string kNone = u"none";

std::u16string CCwlistKey(int n) {
  // The key number is not padded: entry 7 is "CCwlist7".
  return u"CCwlist" + inttostr_def(n, 0);
}

}  // namespace

std::int32_t HubPortAsRead(std::int32_t port) {
  // For example, 80 and 70000 both give 6162, while 6162 stays unchanged.
  return (port < kLowestHubPort || port > kHighestPort) ? kDefaultHubPort : port;
}

std::int32_t PortAsRead(std::int32_t port, std::int32_t fallback) {
  // For example, 0 or 70000 gives `fallback`, while 25 stays unchanged.
  return (port < 1 || port > kHighestPort) ? fallback : port;
}

void ReadOvanoSection(TVyr4xIni& ini, const std::function<std::u16string()>& default_password,
                      OvanoProperties& p) {
  const std::u16string s = kOvanoSection;
  p.vyr4port = HubPortAsRead(ini.ReadInteger(s, u"vyr4port", kDefaultHubPort));
  p.Customer = ini.ReadUnicodeString(s, u"Customer", u"default");
  // A line end can never be a stored value, so it marks the missing key.
  const std::string password = ini.ReadRawString(s, u"Password", "\n");
  // The password is read raw and decoded from UTF-8. `default_password` runs only when the key is
  // absent, so an empty stored password stays empty.
  p.Password = password == "\n" ? default_password() : utf2uni(password);
  p.technician = ini.ReadBool(s, u"technician", false) ? 1 : 0;
  p.redundancy = ini.ReadBool(s, u"redundancy", false) ? 1 : 0;
  p.IPsibling = ini.ReadUnicodeString(s, u"IPsibling", kNone);
  // Only the low 8 bits are kept, so 258 gives 2.
  p.Vyrnr = static_cast<std::uint8_t>(ini.ReadInteger(s, u"Vyrnr", 0) & 0xFF);
}

bool WriteOvanoSection(const OvanoProperties& p, TVyr4xIni& ini) {
  const std::u16string s = kOvanoSection;
  // "dbdir" is written here, but ReadOvanoSection does not read it back.
  bool ok = ini.WriteUnicodeString(s, u"dbdir", p.DBDir);
  ok &= ini.WriteInteger(s, u"vyr4port", p.vyr4port);
  ok &= ini.WriteUnicodeString(s, u"Customer", p.Customer);
  ok &= ini.WriteUnicodeString(s, u"Password", p.Password);
  ok &= ini.WriteBool(s, u"technician", p.technician != 0);
  ok &= ini.WriteBool(s, u"redundancy", p.redundancy != 0);
  ok &= ini.WriteUnicodeString(s, u"IPsibling", p.IPsibling);
  ok &= ini.WriteInteger(s, u"Vyrnr", p.Vyrnr);
  return ok;
}

void SetCustomerDefaults(OvanoProperties& p) {
  // These values equal ReadCustomerSection's fallbacks, so a missing file and a file without keys
  // give the same record.
  p.autoconnect = p.setclock = p.setTAN = 1;
  p.canport = kDefaultCanPort;
  p.udpport = kDefaultUdpPort;
  p.udpmask0 = p.udpmask1 = 0;
  p.smtpserver = p.smtpusername = p.smtppwd = p.smtpsendname = p.smtpsendadr = kNone;
  p.smtpport = kDefaultSmtpPort;
  p.smtptls = 0;
  p.CCwlist.fill(0);
}

void ReadCustomerSection(TVyr4xIni& ini, OvanoProperties& p) {
  const std::u16string s = kCustomerSection;
  p.autoconnect = ini.ReadBool(s, u"autoconnect", true) ? 1 : 0;
  p.setclock = ini.ReadBool(s, u"setclock", true) ? 1 : 0;
  p.setTAN = ini.ReadBool(s, u"setTAN", true) ? 1 : 0;
  p.canport = PortAsRead(ini.ReadInteger(s, u"canport", kDefaultCanPort), kDefaultCanPort);
  p.udpport = PortAsRead(ini.ReadInteger(s, u"udpport", kDefaultUdpPort), kDefaultUdpPort);
  // A negative stored integer becomes its 32-bit pattern: -1 gives 0xFFFFFFFF, which matches the
  // signed write in WriteCustomerSection.
  p.udpmask0 = static_cast<std::uint32_t>(ini.ReadInteger(s, u"udpmask0", 0));
  p.udpmask1 = static_cast<std::uint32_t>(ini.ReadInteger(s, u"udpmask1", 0));
  p.smtpserver = ini.ReadUnicodeString(s, u"smtpserver", kNone);
  p.smtpport = PortAsRead(ini.ReadInteger(s, u"smtpport", kDefaultSmtpPort), kDefaultSmtpPort);
  p.smtpusername = ini.ReadUnicodeString(s, u"smtpusername", kNone);
  const std::string scrambled = ini.ReadRawString(s, u"smtppwd", "none");
  // The literal "none" means no password. Any other text is passed to DecodeSmtpPassword.
  p.smtppwd = scrambled == "none" ? kNone : DecodeSmtpPassword(scrambled);
  p.smtpsendname = ini.ReadUnicodeString(s, u"smtpsendname", kNone);
  p.smtpsendadr = ini.ReadUnicodeString(s, u"smtpsendadr", kNone);
  p.smtptls = ini.ReadBool(s, u"smtptls", false) ? 1 : 0;
  // Reads every CCwlist entry, index 0 included, keeping the low 8 bits of each.
  for (int n = 0; n < static_cast<int>(p.CCwlist.size()); ++n)
    p.CCwlist[n] = static_cast<std::uint8_t>(ini.ReadInteger(s, CCwlistKey(n), 0) & 0xFF);
}

bool WriteCustomerSection(const OvanoProperties& p, const SmtpFillerSource& filler,
                          TVyr4xIni& ini) {
  const std::u16string s = kCustomerSection;
  bool ok = ini.WriteBool(s, u"autoconnect", p.autoconnect != 0);
  ok &= ini.WriteBool(s, u"setclock", p.setclock != 0);
  ok &= ini.WriteBool(s, u"setTAN", p.setTAN != 0);
  ok &= ini.WriteInteger(s, u"canport", p.canport);
  ok &= ini.WriteInteger(s, u"udpport", p.udpport);
  // The masks are written as signed values, so ReadInteger returns the same 32 bits on the next
  // read.
  ok &= ini.WriteInteger(s, u"udpmask0", static_cast<std::int32_t>(p.udpmask0));
  ok &= ini.WriteInteger(s, u"udpmask1", static_cast<std::int32_t>(p.udpmask1));
  ok &= ini.WriteUnicodeString(s, u"smtpserver", p.smtpserver);
  ok &= ini.WriteInteger(s, u"smtpport", p.smtpport);
  ok &= ini.WriteUnicodeString(s, u"smtpusername", p.smtpusername);
  ok &= ini.WriteRawString(s, u"smtppwd", EncodeSmtpPassword(p.smtppwd, filler));
  ok &= ini.WriteUnicodeString(s, u"smtpsendname", p.smtpsendname);
  ok &= ini.WriteUnicodeString(s, u"smtpsendadr", p.smtpsendadr);
  ok &= ini.WriteBool(s, u"smtptls", p.smtptls != 0);
  for (int n = 0; n < static_cast<int>(p.CCwlist.size()); ++n)
    ok &= ini.WriteInteger(s, CCwlistKey(n), p.CCwlist[n]);
  return ok;
}

// `p` is taken by value, so the caller's record is left untouched. The result is what a write
// followed by a read would give.
OvanoProperties AsReadBack(OvanoProperties p) {
  p.vyr4port = HubPortAsRead(p.vyr4port);
  p.canport = PortAsRead(p.canport, kDefaultCanPort);
  p.udpport = PortAsRead(p.udpport, kDefaultUdpPort);
  p.smtpport = PortAsRead(p.smtpport, kDefaultSmtpPort);
  if (p.technician == 0 || !IsSafeCustomerName(p.Customer)) p.Customer = u"default";
  return p;
}

}  // namespace vyr4
