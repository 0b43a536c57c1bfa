#include "server/services/users/user_service.h"

#include <algorithm>
#include <utility>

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
namespace {

// Lines written per frame of a client, each kind within its budget per connection.
enum LineKind { kLoginLine, kActivityLine, kRefusedLine };
constexpr FrameLineKind kLogins{kLoginLine, "login"};
constexpr FrameLineKind kActivities{kActivityLine, "activity", kOperatorLines};
constexpr FrameLineKind kRefusedRecords{kRefusedLine, "Change;UserSrv refused"};

}  // namespace

HubServiceConfig TVyr4OvanoUserSrv::Config() {
  HubServiceConfig config;
  config.name = "UserSrv";
  config.clientType = kKind;
  config.reconnectPeriod = std::chrono::milliseconds(4500);
  config.connectTimeout = std::chrono::milliseconds(1000);
  config.socketOptions.keepAlive = true;
  config.socketOptions.keepAliveTime = std::chrono::milliseconds(2000);
  config.socketOptions.noDelay = true;
  config.socketOptions.receiveBuffer = kClientServiceReceiveBuffer;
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
// A change still waiting to be saved stays for the same customer and is saved with the next.
std::int32_t TVyr4OvanoUserSrv::OnInit(const OvanoProperties& props) {
  if (props.CustomerDir != customerDir_) pending_.reset();
  customerDir_ = props.CustomerDir;
  node_ = props.Vyrnr;
  cards_.Clear();
  clients_.ClearRequests();
  ccList_ = props.CCwlist;
  store_->loaded = false;
  store_->dataversion = 0;
  defaultsPostponed_ = false;
  return 0;
}

void TVyr4OvanoUserSrv::OnTurn() {
  if (!store_->loaded) LoadUserData();
  SendCardAnswers();
}

std::filesystem::path TVyr4OvanoUserSrv::CustomerFile(const char* name) const {
  return std::filesystem::path(uni2utf(customerDir_)) / name;
}

void TVyr4OvanoUserSrv::LoadUserData() {
  if (customerDir_.empty()) return;  // no customer selected yet
  if (defaultsPostponed_) return;    // until the next Init
  const std::filesystem::path file = CustomerFile(users::kUserDataFileName);
  // The file holds the login digests.
  if (narrowToOwnerOnly(file))
    Log(u"User_Srv user data file was readable by others: now by its owner only");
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

// The list of generated passwords is written before their digests are stored, so no default
// user ever exists whose password nobody can know: when the list cannot be written, nothing
// is stored (the store stays empty and unloaded) and the next start tries again.
void TVyr4OvanoUserSrv::CreateDefaultData(const std::filesystem::path& file) {
  const users::InitialPasswords passwords =
      users::ReadInitialPasswords(options_.defaultFolders, options_.random);
  users::SetDefaultUserData(*store_, users::Digests(passwords));
  const std::filesystem::path list = CustomerFile(users::kInitialPasswordsFileName);
  const std::u16string listName = utf2uni(list.string());
  if (std::find(passwords.generated.begin(), passwords.generated.end(), true) !=
      passwords.generated.end()) {
    std::error_code error;
    if (!users::WriteGeneratedPasswords(list, passwords, *store_, &error)) {
      store_->Clear();
      defaultsPostponed_ = true;
      OperatorLine(
          u"User_Srv default users not created: their initial passwords could not be "
          u"written to " +
          listName + u" (" + utf2uni(error.message()) + u"); tried again at the next start");
      return;
    }
    // The window names the file as well: the operator hands the passwords out from it.
    OperatorLine(u"User_Srv initial passwords of the default users are in " + listName);
  }
  store_->loaded = true;
  Log(u"User_Srv default user data created: " + utf2uni(file.string()));
  SaveUserData();
}

// A line for the log and the main window.
void TVyr4OvanoUserSrv::OperatorLine(const std::u16string& line) {
  Log(line);
  forwarders_.ShowMemoLine(line);
}

// Writes the changed store (the pending one when an earlier save failed). On success the
// store serves it and the access groups follow; on failure the store serves the file as it is
// on disk, the change waits in `pending_` for the next save, and the operator is told once.
bool TVyr4OvanoUserSrv::SaveUserData() {
  const std::filesystem::path file = CustomerFile(users::kUserDataFileName);
  users::UserStore& changed = pending_ ? *pending_ : *store_;
  // The controllers get the groups of the saved data only: a file the store could not read
  // (and so is never overwritten) leaves the tables empty, and publishing them would take
  // every group away.
  if (users::SaveUserData(changed, file)) {
    if (pending_) store_ = std::move(pending_);
    if (std::exchange(saveFailureTold_, false)) OperatorLine(u"User_Srv user data saved again");
    WriteAccessGroupFile();
    return true;
  }
  if (!pending_) {
    auto onDisk = std::make_unique<users::UserStore>();
    if (users::LoadUserData(*onDisk, file) == users::LoadResult::kLoaded) {
      pending_ = std::exchange(store_, std::move(onDisk));
    } else {
      pending_ = std::make_unique<users::UserStore>(*store_);
    }
  }
  if (!std::exchange(saveFailureTold_, true)) {
    OperatorLine(u"User_Srv user data could not be saved: " + utf2uni(file.string()) +
                 u"; the change is kept and saved with the next one");
  } else {
    Log(u"User_Srv user data could not be saved: " + utf2uni(file.string()));
  }
  return false;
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
  } else if (frame.msgtype == hubmsg::kLogin) {
    HandleClientMessage(frame);
  } else if (frame.msgtype == hubmsg::kCan && frame.cltyp == (cltype::kHubCan | kHostBit)) {
    // A frame whose length claims more bytes than arrived is not read: the rest are zeros.
    const canmsg40_stuct& can = component().canmsg;
    if (std::min<std::size_t>(frame.datalen, frame.data.size()) >= can.length())
      users::HandleRfidRead(*store_, cards_, can);
  }
}

void TVyr4OvanoUserSrv::OnConnectionEnded(int connection, const std::string&) {
  requests_.Forget(connection);
  clients_.Forget(connection);
}

void TVyr4OvanoUserSrv::HandleClientMessage(const vyr4csdatamsg& frame) {
  const auto wanted = [&](users::ActivityLine::Kind kind) {
    return AllowFrameLine(kind == users::ActivityLine::kLogin ? kLogins : kActivities, frame.conid);
  };
  const std::optional<users::ActivityLine> line =
      users::HandleClientMessage(*store_, clients_, frame.data, frame.conid, frame.cltyp, wanted);
  if (line) ActivityLog(line->text);
}

void TVyr4OvanoUserSrv::WriteLeftOutLine(int kind, const std::u16string& line) {
  if (kind == kRefusedLine) {
    HubHostService::WriteLeftOutLine(kind, line);
  } else {
    ActivityLog(uni2utf(line));
  }
}

void TVyr4OvanoUserSrv::ActivityLog(const std::string& line) {
  if (options_.activityLog) {
    options_.activityLog(line);
  } else {
    component().logfile(u"UserActivityLog", utf2uni(line));
  }
}

void TVyr4OvanoUserSrv::HandleCommand(const vyr4csdatamsg& frame) {
  if (!store_->loaded) return;  // nothing to serve or change before the data is there
  // While a change waits to be saved, later ones build on it.
  const users::CommandResult result =
      users::HandleCommand(pending_ ? *pending_ : *store_, requests_, frame.data, frame.conid);
  if (result.kind != users::CommandResult::kChanged &&
      result.kind != users::CommandResult::kRefused)
    return;
  // Refused records only repeat what a client does; applied changes are each saved anyway.
  if (result.kind == users::CommandResult::kRefused &&
      !AllowFrameLine(kRefusedRecords, frame.conid))
    return;
  const std::string address =
      EndedAddress(frame.conid).value_or(forwarders_.GetHubRemoteHost(frame.conid));
  std::string line = "Change;UserSrv;con=" + std::to_string(frame.conid) + ";addr=" + address +
                     ";" + result.fields;
  if (result.kind == users::CommandResult::kRefused)
    line += "refused;reason=" + result.reason + ";";
  Log(utf2uni(line));
  if (result.kind == users::CommandResult::kChanged) SaveUserData();
}

// One step: a pending login reply and, in the same step, one paced item.
bool TVyr4OvanoUserSrv::SendNext() {
  const bool replied = SendPendingReply();
  const bool item = SendPacedItem();
  return replied || item;
}

// The alert levels and the connections' answers in turn, starting behind the kind sent last,
// so that neither holds back the other.
bool TVyr4OvanoUserSrv::SendPacedItem() {
  using Sender = bool (TVyr4OvanoUserSrv::*)();
  static constexpr std::array<Sender, 2> kKinds = {&TVyr4OvanoUserSrv::SendConnectionAnswer,
                                                   &TVyr4OvanoUserSrv::SendAlertLevel};
  for (std::size_t k = 0; k < kKinds.size(); ++k) {
    const std::size_t kind = (kindTurn_ + k) % kKinds.size();
    if (!(this->*kKinds[kind])()) continue;
    kindTurn_ = (kind + 1) % kKinds.size();
    return true;
  }
  return false;
}

bool TVyr4OvanoUserSrv::SendTo(std::uint16_t conid, std::uint8_t msgtype,
                               const std::string& payload) {
  TVyr4xOvConnect& hub = component();
  hub.ConID = conid;
  const std::string frame = hub.typeout(msgtype, payload);
  hub.ConID = 0;
  return SendFrame(frame);
}

// In turn, so a connection that logs in again and again does not keep the others waiting.
bool TVyr4OvanoUserSrv::SendPendingReply() {
  const int c =
      users::TakeTurn(clients_.replyScan, [&](std::size_t i) { return clients_.replyPending[i]; });
  if (c < 0) return false;
  const auto i = static_cast<std::size_t>(c);
  clients_.replyPending[i] = false;
  SendTo(static_cast<std::uint16_t>(c), hubmsg::kLogin,
         calcprofilstr(users::LoginReplyProfile(*store_, clients_.replyLogin[i])));
  return true;
}

bool TVyr4OvanoUserSrv::SendAlertLevel() {
  for (int i = clients_.alertScan; i < users::ClientTables::kAlertLevels; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (!clients_.alertFlag[at]) continue;
    if (!SendTo(0, hubmsg::kLogin, users::AlertLevelText(clients_.alertLevel[at], i))) return false;
    clients_.alertFlag[at] = false;
    clients_.alertScan = (i + 1) % users::ClientTables::kAlertLevels;
    return true;
  }
  clients_.alertScan = 0;
  return false;
}

// The hub acknowledges no frame to the controllers: a card answer that waited for the pacer
// would hold the paced items back for the pacer's whole time-out, and every card behind it too.
void TVyr4OvanoUserSrv::SendCardAnswers() {
  TVyr4xOvConnect& hub = component();
  for (std::optional<std::uint16_t> station = cards_.First(); station && identified();
       station = cards_.First(std::size_t{*station} + 1)) {
    const canmsg40_stuct frame =
        users::AccessAnswerFrame(*store_, *station, cards_.At(*station), node_);
    hub.ConID = 0;
    if (!SendFrame(hub.CANout(frame))) return;  // pending until the link is back
    cards_.Set(*station, users::kNoAnswer);
  }
}

bool TVyr4OvanoUserSrv::WaitsForAnswer(int conid) const {
  const auto c = static_cast<std::size_t>(conid);
  return requests_.Waiting(conid) || clients_.detailsRequest[c] >= 0 || clients_.aliasRequest[c];
}

// A connection's answers in their order: its records and groups, its user details, its alias
// list.
bool TVyr4OvanoUserSrv::SendConnectionAnswer() {
  const int c = users::TakeTurn(answerTurn_,
                                [&](std::size_t i) { return WaitsForAnswer(static_cast<int>(i)); });
  if (c < 0) return false;
  const auto to = static_cast<std::uint16_t>(c);
  const auto i = static_cast<std::size_t>(c);
  users::UserRequests::Answer a;
  if (requests_.Take(c, a, pending_ ? *pending_ : *store_)) {
    const auto n = static_cast<std::size_t>(a.number);
    switch (a.kind) {
      case users::UserRequests::Answer::kProfile:
        return SendTo(to, hubmsg::kText, calcprofilstr(store_->profiles[n]));
      case users::UserRequests::Answer::kUser:
        return SendTo(to, hubmsg::kText, calcuserstr(store_->users[n]));
      case users::UserRequests::Answer::kGroup:
        return SendTo(to, hubmsg::kText, calcaccessgroupstr(store_->groups[n]));
    }
  }
  if (clients_.detailsRequest[i] >= 0) {
    const int user = std::exchange(clients_.detailsRequest[i], -1);
    return SendTo(to, hubmsg::kText, users::UserDetailsText(*store_, user));
  }
  if (!std::exchange(clients_.aliasRequest[i], false)) return false;
  return SendTo(to, hubmsg::kText, users::UserAliasText(*store_));
}

}  // namespace vyr4
