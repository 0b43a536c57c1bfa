// TVyr4OvanoUserSrv: the user service. The host of kind 20 (sender byte 148) on the hub of its
// process: it owns the user data store (user_store.h), serves it to the user-management
// clients (user_commands.h), publishes the access groups for the controllers
// (access_group_file.h) and announces each new file to the common-data host. It answers every
// program's login with the user's effective profile (login_profile.h, client_messages.h),
// logs logins and activities to "UserActivityLog", tells the operator clients the alert
// levels, and answers card reads at the stations with the card owner's access groups
// (card_reads.h).
//
// Every applied change is logged ("Change;UserSrv;con=<n>;addr=<address>;" and the
// command's number fields), a refused record too ("refused;" and the reason). Logins,
// activities and refused records are logged within a budget per connection
// (HubHostService::AllowFrameLine): a flooding client's repeats are counted, not written. Changes
// are not gated by logins: every client of kind 20 may change users, profiles and groups, so the
// hub port must be reachable only from the installation's workstations (docs/architecture.md).
//
// What it sends: card answers at once, in every turn, outside the pacing (doors and stations
// wait for them, and the hub acknowledges no frame to the controllers); then one paced item at
// a time: the alert levels and the connections' answers take turns, and the connections take
// turns among themselves, while each connection's own answers keep their order (records by
// number, the profile before the user, then the groups, the user details, the alias list); a
// pending login answer goes beside the item. What a connection asked for dies with the
// connection (`OnConnectionEnded`).
//
// Owns the store, the request, login and card tables and the announcement that waits for the
// link. The link, the pacing (one item in flight), the reconnect and the connection ends are
// HubHostService's.
// Thread: `Init` and the life cycle from the main window's thread; everything else on the
// service thread under the service's lock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/core/hubservice/hub_host_service.h"
#include "server/core/main/main_forwarders.h"
#include "server/services/users/card_reads.h"
#include "server/services/users/client_messages.h"
#include "server/services/users/user_requests.h"
#include "server/services/users/user_store.h"

namespace vyr4 {

class TVyr4OvanoUserSrv final : public HubHostService, public PlainService {
 public:
  static constexpr std::uint8_t kKind = 20;
  static HubServiceConfig Config();

  struct Options {
    // Folders whose `Vyr4xOvano_dflt.ini` may configure the default users' initial passwords,
    // first match wins (the data directory, then the program's folder).
    std::vector<std::u16string> defaultFolders;
    std::function<std::uint32_t()> random;  // the system's random source when empty
    // A line of the "UserActivityLog" (logins and activities of all programs); that log when
    // empty.
    std::function<void(const std::string&)> activityLog;
  };

  TVyr4OvanoUserSrv(MainForwarders& forwarders, HubServiceDeps deps, Options options);
  ~TVyr4OvanoUserSrv() override;

  std::int32_t Init() override { return HubHostService::Init(); }

  // For tests, on the service thread or with the thread not started.
  const users::UserStore& store() const { return *store_; }

 protected:
  std::int32_t OnInit(const OvanoProperties& props) override;
  void OnTurn() override;
  bool SendNext() override;
  bool IsSendOk(const vyr4csdatamsg& frame) const override;
  void OnFrame(const vyr4csdatamsg& frame) override;
  void OnConnectionEnded(int connection, const std::string& address) override;
  void OnIdentified() override;
  void WriteLeftOutLine(int kind, const std::u16string& line) override;

 private:
  void LoadUserData();
  void CreateDefaultData(const std::filesystem::path& file);
  // A line for the log and the operator lines (which still show it when the log's disk is full).
  void OperatorLine(const std::u16string& line);
  bool SaveUserData();
  void WriteAccessGroupFile();
  void HandleCommand(const vyr4csdatamsg& frame);
  void HandleClientMessage(const vyr4csdatamsg& frame);
  void ActivityLog(const std::string& line);
  bool SendPendingReply();
  bool SendPacedItem();
  bool SendAlertLevel();
  void SendCardAnswers();
  // The next connection in turn gets its next answer.
  bool SendConnectionAnswer();
  bool WaitsForAnswer(int conid) const;
  // Sends `payload` as `msgtype` to connection `conid`.
  bool SendTo(std::uint16_t conid, std::uint8_t msgtype, const std::string& payload);
  std::filesystem::path CustomerFile(const char* name) const;

  MainForwarders& forwarders_;
  Options options_;
  std::unique_ptr<users::UserStore> store_;    // what the file holds: served to the clients
  std::unique_ptr<users::UserStore> pending_;  // a change no save could write yet, or null
  bool saveFailureTold_ = false;
  users::UserRequests requests_;
  users::ClientTables clients_;
  users::CardAnswers cards_;
  std::size_t kindTurn_ = 0;  // the kind of paced item tried first in the next step
  int answerTurn_ = 0;        // the connection whose answer is tried first in the next step
  std::uint8_t node_ = 0;  // the server's own node number
  std::u16string customerDir_;
  std::array<std::uint8_t, 256> ccList_{};
  std::string pendingAnnouncement_;  // a type-14 frame the link could not take yet
  // The default data could not be created (its password list was not written): not tried
  // again before the next Init.
  bool defaultsPostponed_ = false;
};

}  // namespace vyr4
