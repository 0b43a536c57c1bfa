#include "server/services/users/user_service.h"

#include "lib/text/convert.h"
#include "lib/time/datetime.h"
#include "lib/users/access_group_string.h"
#include "lib/users/profile_string.h"
#include "lib/users/user_string.h"
#include "platform/fs/atomic_file.h"
#include "server/services/users/access_group_file.h"
#include "server/services/users/initial_passwords.h"
#include "server/services/users/user_commands.h"

namespace vyr4 {

HubServiceConfig TVyr4OvanoUserSrv::Config() {
  HubServiceConfig config;
  config.name = "UserSrv";
  config.clientType = kKind;
  config.reconnectPeriod = std::chrono::milliseconds(4500);
  config.connectTimeout = std::chrono::milliseconds(1000);
  config.socketOptions.keepAlive = true;
  config.socketOptions.keepAliveTime = std::chrono::milliseconds(2000);
  config.socketOptions.noDelay = true;
  config.subscription = std::string(1, '8');  // card reads
  config.pacerTimeout = std::chrono::milliseconds(1000);
  config.connectedLine = u"User_Srv Connection Available";
  config.disconnectedLine = u"User_Srv Disconnected";
  config.errorPrefix = u"User_Srv Connection-Error: ";
  config.sendFailureLine = u"User_Srv SendCycle Failure!";
  return config;
}

TVyr4OvanoUserSrv::TVyr4OvanoUserSrv(MainForwarders& forwarders, HubServiceDeps deps,
                                     Options options)
    : HubHostService(Config(), std::move(deps)),
      forwarders_(forwarders),
      options_(std::move(options)),
      store_(std::make_unique<users::UserStore>()) {
  store_->Clear();
}

TVyr4OvanoUserSrv::~TVyr4OvanoUserSrv() {
  StopThread();
}

// The data is loaded again from the (possibly new) customer folder at the next turn.
std::int32_t TVyr4OvanoUserSrv::OnInit(const OvanoProperties& props) {
  customerDir_ = props.CustomerDir;
  ccList_ = props.CCwlist;
  store_->loaded = false;
  store_->dataversion = 0;
  return 0;
}

void TVyr4OvanoUserSrv::OnTurn() {
  if (!store_->loaded) LoadUserData();
}

std::filesystem::path TVyr4OvanoUserSrv::CustomerFile(const char* name) const {
  return std::filesystem::path(uni2utf(customerDir_)) / name;
}

void TVyr4OvanoUserSrv::LoadUserData() {
  if (customerDir_.empty()) return;  // no customer selected yet
  const std::filesystem::path file = CustomerFile(users::kUserDataFileName);
  switch (users::LoadUserData(*store_, file)) {
    case users::LoadResult::kLoaded:
      return;
    case users::LoadResult::kUnreadable:
      Log(u"User_Srv user data file could not be read: " + utf2uni(file.string()));
      return;
    case users::LoadResult::kMissing:
      CreateDefaultData(file);
      return;
  }
}

void TVyr4OvanoUserSrv::CreateDefaultData(const std::filesystem::path& file) {
  const users::InitialPasswords passwords =
      users::ReadInitialPasswords(options_.defaultFolders, options_.random);
  users::SetDefaultUserData(*store_, users::Digests(passwords));
  store_->loaded = true;
  Log(u"User_Srv default user data created: " + utf2uni(file.string()));
  SaveUserData();
  const std::filesystem::path list = CustomerFile(users::kInitialPasswordsFileName);
  bool generated = false;
  for (bool g : passwords.generated) generated = generated || g;
  if (!generated) return;
  if (users::WriteGeneratedPasswords(list, passwords, *store_)) {
    Log(u"User_Srv initial passwords of the default users are in " + utf2uni(list.string()));
  } else {
    Log(u"User_Srv initial passwords could not be written to " + utf2uni(list.string()));
  }
}

void TVyr4OvanoUserSrv::SaveUserData() {
  const std::filesystem::path file = CustomerFile(users::kUserDataFileName);
  if (!users::SaveUserData(*store_, file))
    Log(u"User_Srv user data could not be saved: " + utf2uni(file.string()));
  WriteAccessGroupFile();
}

// The file is replaced whole, so its readers never see a half-written one; the announcement
// follows only a complete write.
void TVyr4OvanoUserSrv::WriteAccessGroupFile() {
  const auto date = decodeDateTime(clock().now());
  users::FileDate fileDate;
  if (date) fileDate = users::FileDate{date->day, date->month, date->year};
  const std::filesystem::path file = CustomerFile(users::kAccessGroupFileName);
  if (!writeFileAtomically(
          file, users::BuildAccessGroupFile(store_->groups, store_->dataversion, fileDate))) {
    Log(u"User_Srv access group file could not be written: " + utf2uni(file.string()));
    return;
  }
  // As a client of kind 20 (no host bit): the hub hands it to the common-data host.
  const std::string frame =
      hub_frame(HubSender{kKind, false, 0}, hubmsg::kCommonData,
                users::AccessGroupAnnouncement(forwarders_.GetMasterCCAddress(), ccList_));
  if (!SendFrame(frame)) pendingAnnouncement_ = frame;
}

void TVyr4OvanoUserSrv::OnIdentified() {
  if (pendingAnnouncement_.empty()) return;
  if (SendFrame(pendingAnnouncement_)) pendingAnnouncement_.clear();
}

bool TVyr4OvanoUserSrv::IsSendOk(const vyr4csdatamsg& frame) const {
  if (frame.msgtype != hubmsg::kText || (frame.cltyp != kKind && frame.cltyp != (kKind | kHostBit)))
    return false;
  const std::string_view text(frame.data);
  return text.substr(0, text.find_first_of("=;")) == "sendok";
}

void TVyr4OvanoUserSrv::OnFrame(const vyr4csdatamsg& frame) {
  if (frame.msgtype == hubmsg::kText &&
      (frame.cltyp == kKind || frame.cltyp == (kKind | kHostBit))) {
    HandleCommand(frame);
  }
  // Logins (type 10) and card reads (type 5 from the hub's CAN forwarder) are not served yet.
}

void TVyr4OvanoUserSrv::HandleCommand(const vyr4csdatamsg& frame) {
  if (!store_->loaded) return;  // nothing to serve or change before the data is there
  const users::CommandResult result =
      users::HandleCommand(*store_, requests_, frame.data, frame.conid);
  if (result.kind != users::CommandResult::kChanged &&
      result.kind != users::CommandResult::kRefused)
    return;
  std::string line = "Change;UserSrv;con=" + std::to_string(frame.conid) +
                     ";addr=" + forwarders_.GetHubRemoteHost(frame.conid) + ";" + result.fields;
  if (result.kind == users::CommandResult::kRefused)
    line += "refused;reason=" + result.reason + ";";
  Log(utf2uni(line));
  if (result.kind == users::CommandResult::kChanged) SaveUserData();
}

// One paced item: user and profile records, then access groups. (The pending login replies,
// sent in the same step as an item, and the other senders come with the logins.)
bool TVyr4OvanoUserSrv::SendNext() {
  return SendUserRecords() || SendAccessGroups();
}

bool TVyr4OvanoUserSrv::SendUserRecords() {
  users::UserRequests::Record record;
  if (!requests_.TakeRecord(record)) return false;
  const auto n = static_cast<std::size_t>(record.number);
  TVyr4xOvConnect& hub = component();
  hub.ConID = static_cast<std::uint16_t>(record.conid);
  const std::string frame = hub.dataout(record.profile ? calcprofilstr(store_->profiles[n])
                                                       : calcuserstr(store_->users[n]));
  hub.ConID = 0;
  return SendFrame(frame);
}

bool TVyr4OvanoUserSrv::SendAccessGroups() {
  int conid = 0;
  int group = 0;
  if (!requests_.TakeGroup(conid, group)) return false;
  TVyr4xOvConnect& hub = component();
  hub.ConID = static_cast<std::uint16_t>(conid);
  const std::string frame =
      hub.dataout(calcaccessgroupstr(store_->groups[static_cast<std::size_t>(group)]));
  hub.ConID = 0;
  return SendFrame(frame);
}

}  // namespace vyr4
