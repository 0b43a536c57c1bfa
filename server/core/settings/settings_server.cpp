#include "server/core/settings/settings_server.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "lib/basic/directories.h"
#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/file_set.h"
#include "platform/loop/timer.h"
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

// The bytes of a settings file as `ini` would write it, for writing together with the other:
// readable by its owner only from its creation on (the files hold passwords). False when a key
// was refused or the file could not be loaded again.
bool SettingsFileBytes(const TVyr4xIni& ini, bool all_keys, FileReplacement& file) {
  const std::optional<std::string> bytes = ini.FileBytes();
  if (!all_keys || !bytes || !TVyr4xIni::Loadable(bytes->size()))
    return false;
  file = {uni2utf(ini.fileName()), *bytes, true};
  return true;
}

// Without technician mode, or without a name, the customer written is "default".
void DefaultCustomerUnlessTechnician(OvanoProperties& record) {
  if (record.technician != 0 && !record.Customer.empty()) return;
  record.Customer = u"default";
  record.CustomerDir = record.DBDir + u"default" + kSeparator;
}

}  // namespace

TSettingsServer::TSettingsServer(SettingsOwner& owner, SettingsServerOptions options)
    : owner_(owner),
      default_folders_(std::move(options.default_folders)),
      filler_(MakeSmtpFillerSource()),
      pause_([](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }),
      clock_(options.clock != nullptr ? options.clock : &systemClock()),
      properties_(InitialLiveProperties()) {
  if (options.loop == nullptr) return;
  lines_timer_ = std::make_unique<plat::Timer>(*options.loop, kLeftOutReportInterval, true);
  lines_timer_->setOnTimer([this] { WriteLeftOutLines(); });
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
  if (!IsFolder(properties_.CustomerDir)) {
    Tell(u"Ovano_Settings_Server no customer connected: the customer folder " +
         properties_.CustomerDir + u" does not exist");
    return;
  }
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

void TSettingsServer::ReadProperties(std::optional<int> connection) {
  OvanoProperties next = properties_;
  next.DBDir = Vyr4xBasic1.getdb4dir();
  if (next.DBDir == kFailedDirectory) {
    // Never the text "fail" as a folder: the default data root stays named, and missing.
    next.DBDir = defaultDataRoot(Vyr4xBasic1.inidir());
    Tell(u"Ovano_Settings_Server cannot make the data root " + next.DBDir);
  }
  {
    TVyr4xIni ini(Vyr4xBasic1.getvyr4ininame());
    ReadOvanoSection(
        ini, [this] { return DefaultSettingsPassword(); }, next);
  }
  next.CustomerSel = 0;
  if (next.technician != 0) {
    // A stored name that would leave the data root is not followed.
    if (!IsSafeCustomerName(next.Customer)) next.Customer = u"default";
    ShowCustomers(next.DBDir, connection);
    PlaceCustomerFolder(next);
    ReadCustomerIni(next.Customer, next);
    next.CustomerSel = 0;
  } else {
    next.Customer = u"default";
    next.CustomerSel = 1;
    PlaceCustomerFolder(next);
    ReadCustomerIni(u"default", next);
    next.autoconnect = 1;
  }
  SetProperties(next);
}

// The folder of the record's customer, made when missing. One that cannot be made is never
// used: the operator is told, and the customer becomes "default"; when its folder cannot be
// made either, the record names it (missing) and no customer is selected.
void TSettingsServer::PlaceCustomerFolder(OvanoProperties& next) {
  const std::u16string name = next.Customer == u"default" ? u"" : next.Customer;
  std::u16string folder = customerDirectory(next.DBDir, name);
  if (folder != kFailedDirectory) {
    next.CustomerDir = folder;
    return;
  }
  const std::u16string wanted = next.DBDir + (name.empty() ? u"default" : name) + kSeparator;
  if (!name.empty()) {
    next.Customer = u"default";
    folder = customerDirectory(next.DBDir, u"");
    if (folder != kFailedDirectory) {
      Tell(u"Ovano_Settings_Server cannot make the customer folder " + wanted +
           u": customer default is used");
      next.CustomerDir = folder;
      return;
    }
  }
  next.CustomerDir = next.DBDir + u"default" + kSeparator;
  next.CustomerSel = 0;
  Tell(u"Ovano_Settings_Server cannot make the customer folder " + wanted +
       (name.empty() ? u"" : u" nor " + next.CustomerDir) + u": no customer is selected");
}

bool TSettingsServer::WriteProperties() {
  OvanoProperties next = properties_;
  DefaultCustomerUnlessTechnician(next);
  SetProperties(next);
  FileReplacement file;
  if (OvanoFileBytes(next, file) && replaceFilesTogether({file})) return true;
  Log(u"Ovano_Settings_Server cannot write settings!");
  return false;
}

bool TSettingsServer::OvanoFileBytes(const OvanoProperties& record, FileReplacement& file) {
  TVyr4xIni ini(Vyr4xBasic1.getvyr4ininame());
  // A key the engine refuses (a line end in a value) fails the file.
  const bool all_keys = WriteOvanoSection(record, ini);
  return SettingsFileBytes(ini, all_keys, file);
}

bool TSettingsServer::CustomerFileBytes(const OvanoProperties& record, const std::u16string& folder,
                                        FileReplacement& file) {
  TVyr4xIni ini(folder + kSeparator + kCustomerFileName);
  const bool all_keys = WriteCustomerSection(record, filler_, ini);
  return SettingsFileBytes(ini, all_keys, file);
}

// Both settings files of `record` are written, or neither (the customer becomes "default" as
// in WriteProperties). The customer's folder is made first when missing.
bool TSettingsServer::WriteSettingsFiles(OvanoProperties& record, std::u16string& reason) {
  DefaultCustomerUnlessTechnician(record);
  if (!IsSafeCustomerName(record.Customer)) {
    reason = u"the customer name is no folder name";
    return false;
  }
  const std::u16string folder = record.DBDir + record.Customer;
  if (!MakeFolder(folder)) {
    reason = u"the customer folder " + folder + u" cannot be made";
    return false;
  }
  std::vector<FileReplacement> files(2);
  std::error_code error;
  if (!OvanoFileBytes(record, files[0]) || !CustomerFileBytes(record, folder, files[1])) {
    reason = u"a value cannot be stored in the settings files";
  } else if (!replaceFilesTogether(files, &error)) {
    reason = utf2uni(error.message());
  } else {
    return true;
  }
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
  FileReplacement file;
  if (CustomerFileBytes(properties_, folder, file) && replaceFilesTogether({file})) return true;
  Log(u"Ovano_Settings_Server cannot write customer settings! " + name);
  return false;
}

void TSettingsServer::ListCustomers() {
  ShowCustomers(properties_.DBDir, std::nullopt);
}

void TSettingsServer::ShowCustomers(const std::u16string& root, std::optional<int> connection) {
  customer_list_ = ListCustomerFolders(root);
  for (const std::u16string& name : customer_list_) {
    if (!connection || AllowLine(LineKind::kCustomerFolder, *connection))
      owner_.AddOperatorLine(name);
  }
}

std::u16string TSettingsServer::FormatCustomerEntry(int index) const {
  return vyr4::FormatCustomerEntry(customer_list_, index, properties_.Customer);
}

bool TSettingsServer::ReadTempCustomer(const std::u16string& name) {
  if (!IsSafeCustomerName(name)) return false;
  OvanoProperties temp = properties_;
  const std::u16string folder = temp.DBDir + name;
  // A customer whose folder cannot be made could never be saved.
  if (!MakeFolder(folder)) return false;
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
  if (!AllowLine(LineKind::kChange, connection)) return;
  Log(utf2uni("Change;Settings;con=" + std::to_string(connection) +
              ";addr=" + AddressOf(connection) + ";" + change));
}

std::string TSettingsServer::AddressOf(int connection) const {
  if (link_) {
    if (std::optional<std::string> ended = link_->EndedAddress(connection)) return *ended;
  }
  return owner_.RemoteAddress(connection);
}

}  // namespace vyr4
