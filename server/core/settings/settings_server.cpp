#include "server/core/settings/settings_server.h"

#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"
#include "platform/fs/atomic_file.h"
#include "server/core/settings/change_mask.h"
#include "server/core/settings/default_settings.h"
#include "server/core/settings/settings_files.h"
#include "server/core/settings/settings_link.h"

namespace vyr4 {
namespace {

constexpr char16_t kLogName[] = u"Kelvo4_Ovano";
constexpr char16_t kSeparator[] = u"/";

bool IsFolder(const std::u16string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(uni2utf(path), ec);
}

// Creates one folder level; true when the folder exists afterwards.
bool MakeFolder(const std::u16string& path) {
  std::error_code ec;
  std::filesystem::create_directory(uni2utf(path), ec);
  return IsFolder(path);
}

bool SaveOwnerOnly(TVyr4xIni& ini, const std::u16string& path) {
  // The settings files hold passwords: readable by their owner only, from their creation on.
  return makeOwnerOnly(uni2utf(path)) && ini.UpdateFile();
}
}  // namespace

TSettingsServer::TSettingsServer(SettingsOwner& owner, SettingsServerOptions options)
    : owner_(owner),
      default_folders_(std::move(options.default_folders)),
      filler_(MakeSmtpFillerSource()),
      pause_([](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }),
      properties_(InitialLiveProperties()) {
  if (options.loop == nullptr) return;
  SettingsLinkHooks hooks;
  hooks.live = [this] { return properties_; };
  hooks.settingsCommand = [this](const std::string& data, int connection) {
    HandleSettingsCommand(data, connection);
  };
  hooks.log = [this](const std::u16string& line) { Log(line); };
  hooks.ends = options.ends;
  link_ = std::make_unique<SettingsHubLink>(*options.loop, std::move(hooks));
  sender_ = link_.get();
}

TSettingsServer::~TSettingsServer() = default;

// --- life cycle ---

void TSettingsServer::ReloadSettings() {
  StopSettingsLink();
  ReadProperties();
  NarrowSecretFiles();
  RemoveLeftTemporaries();
  // The temporary record stays empty until a settings client fills it.
  if (link_) link_->Disconnect();
}

// Every atomic rewrite of the server writes into the settings folder, the data root or a
// customer folder: what a killed one left there goes before any of them runs again.
void TSettingsServer::RemoveLeftTemporaries() {
  const std::filesystem::path root = uni2utf(properties_.DBDir);
  int removed =
      removeLeftTemporariesIn(uni2utf(Vyr4xBasic1.inidir())) + removeLeftTemporariesIn(root);
  for (const std::u16string& name : ListCustomerFolders(properties_.DBDir))
    removed += removeLeftTemporariesIn(root / uni2utf(name));
  if (removed > 0) {
    Log(u"Ovano_Settings_Server removed " + utf2uni(std::to_string(removed)) +
        u" unfinished file(s) of interrupted saves");
  }
}

// The settings files hold passwords: one that others could read is narrowed to its owner.
void TSettingsServer::NarrowSecretFiles() {
  std::vector<std::u16string> files{Vyr4xBasic1.getvyr4ininame()};
  for (const std::u16string& name : ListCustomerFolders(properties_.DBDir))
    files.push_back(properties_.DBDir + name + kSeparator + kCustomerFileName);
  for (const std::u16string& file : files) {
    if (narrowToOwnerOnly(uni2utf(file)))
      Log(u"Ovano_Settings_Server " + file + u" was readable by others: now by its owner only");
  }
}

void TSettingsServer::StartSettingsLink() {
  if (link_) link_->StartSettingsLink();
}

void TSettingsServer::StopSettingsLink() {
  if (link_) link_->StopSettingsLink();
}

OvanoProperties TSettingsServer::GetProperties() const {
  std::lock_guard lock(properties_mutex_);
  return properties_;
}

std::uint32_t TSettingsServer::ChangedPropertiesMask(const OvanoProperties& record) const {
  return ChangeMask(properties_, AsReadBack(record));
}

void TSettingsServer::RestartServices(std::uint32_t mask) {
  owner_.CustomerSelected((mask & kChangedHubPort) != 0 ? 0 : 1);
}

void TSettingsServer::ApplySettings() {
  OvanoProperties next = properties_;
  next.CustomerSel = 1;
  SetProperties(next);
  RestartServices(0);
}

void TSettingsServer::SetProperties(const OvanoProperties& record) {
  std::lock_guard lock(properties_mutex_);
  properties_ = record;
}

// --- settings files ---

void TSettingsServer::ReadProperties() {
  OvanoProperties next = properties_;
  next.DBDir = Vyr4xBasic1.getdb4dir();
  {
    TVyr4xIni ini(Vyr4xBasic1.getvyr4ininame());
    ReadOvanoSection(
        ini, [this] { return DefaultSettingsPassword(); }, next);
  }
  next.CustomerSel = 0;
  if (next.technician != 0) {
    // A stored name that would leave the data root is not followed.
    if (!IsSafeCustomerName(next.Customer)) next.Customer = u"default";
    customer_list_ = ListCustomerFolders(next.DBDir);
    for (const std::u16string& name : customer_list_) owner_.AddOperatorLine(name);
    next.CustomerDir = Vyr4xBasic1.getcustomerdir(next.Customer);
    ReadCustomerIni(next.Customer, next);
    next.CustomerSel = 0;
  } else {
    next.Customer = u"default";
    next.CustomerDir = Vyr4xBasic1.getcustomerdir(u"");
    ReadCustomerIni(u"default", next);
    next.autoconnect = 1;
    next.CustomerSel = 1;
  }
  SetProperties(next);
}

bool TSettingsServer::WriteProperties() {
  OvanoProperties next = properties_;
  if (next.technician == 0 || next.Customer.empty()) {
    next.Customer = u"default";
    next.CustomerDir = next.DBDir + u"default" + kSeparator;
    SetProperties(next);
  }
  const std::u16string path = Vyr4xBasic1.getvyr4ininame();
  TVyr4xIni ini(path);
  // A key the engine refuses (a line end in a value) is reported; the others are still saved.
  const bool all_keys = WriteOvanoSection(next, ini);
  if (SaveOwnerOnly(ini, path) && all_keys) return true;
  Log(u"Ovano_Settings_Server cannot write settings!");
  return false;
}

void TSettingsServer::ReadCustomerIni(const std::u16string& name, OvanoProperties& record) const {
  const std::u16string folder = record.DBDir + name;
  if (!IsSafeCustomerName(name) || !IsFolder(folder)) {
    // No such customer: its name falls back to "default" and, having no settings of its
    // own, it gets the defaults with its controller links off.
    record.Customer = u"default";
    SetCustomerDefaults(record);
    record.autoconnect = 0;
    return;
  }
  TVyr4xIni ini(folder + kSeparator + kCustomerFileName);
  ReadCustomerSection(ini, record);
}

bool TSettingsServer::WriteCustomerIni(const std::u16string& name) {
  if (!IsSafeCustomerName(name)) return false;
  const std::u16string folder = properties_.DBDir + name;
  if (!MakeFolder(folder)) {
    Log(u"Ovano_Settings_Server cannot create the customer folder! " + name);
    return false;
  }
  const std::u16string path = folder + kSeparator + kCustomerFileName;
  TVyr4xIni ini(path);
  const bool all_keys = WriteCustomerSection(properties_, filler_, ini);
  if (SaveOwnerOnly(ini, path) && all_keys) return true;
  Log(u"Ovano_Settings_Server cannot write customer settings! " + name);
  return false;
}

void TSettingsServer::ListCustomers() {
  customer_list_ = ListCustomerFolders(properties_.DBDir);
  for (const std::u16string& name : customer_list_) owner_.AddOperatorLine(name);
}

std::u16string TSettingsServer::FormatCustomerEntry(int index) const {
  return vyr4::FormatCustomerEntry(customer_list_, index, properties_.Customer);
}

bool TSettingsServer::ReadTempCustomer(const std::u16string& name) {
  if (!IsSafeCustomerName(name)) return false;
  OvanoProperties temp = properties_;
  const std::u16string folder = temp.DBDir + name;
  MakeFolder(folder);
  ReadCustomerIni(name, temp);
  temp.CustomerDir = folder + kSeparator;
  temp.Customer = name;
  temp_properties_ = std::move(temp);
  return true;
}

std::string TSettingsServer::EncodeSmtpPassword(const std::u16string& password) const {
  return vyr4::EncodeSmtpPassword(password, filler_);
}

std::u16string TSettingsServer::DecodeSmtpPassword(const std::string& scrambled) const {
  return vyr4::DecodeSmtpPassword(scrambled);
}

// --- helpers ---

std::u16string TSettingsServer::DefaultSettingsPassword() {
  std::vector<std::u16string> folders = default_folders_;
  if (folders.empty()) folders = {Vyr4xBasic1.inidir(), Vyr4xBasic1.homedir()};
  if (auto password = ReadDefaultSettingsPassword(folders)) return *password;
  Log(u"Ovano_Settings_Server no default settings password found");
  return u"";
}

void TSettingsServer::Log(const std::u16string& line) {
  Vyr4xBasic1.logfile(kLogName, line);
}

void TSettingsServer::Tell(const std::u16string& line) {
  Log(line);
  owner_.AddOperatorLine(line);
}

void TSettingsServer::LogChange(int connection, const std::string& change) {
  Log(utf2uni("Change;Settings;con=" + std::to_string(connection) +
              ";addr=" + owner_.RemoteAddress(connection) + ";" + change));
}

}  // namespace vyr4
