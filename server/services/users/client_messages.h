// What programs tell the user service as type-10 messages, and what it owes them: logins (a
// pending reply per connection for its latest login, answered with the effective profile as a
// profile string when the reply goes), activity lines,
// user-details and alias-list requests, and the 128 alert levels that every operator client is
// told.
//
//   ClID=<16 hex>;login=<name>;pwd=<1 to 8 hex digits>;   a login
//   ClID=<16 hex>;activity=<user>;<field>;<field>...       an activity line
//   getuserdata=<user number>   getuseralias   AlertLevel=<level>
//
// A login whose third field is not "pwd" with 1 to 8 hex digits finds no user. A login of
// connection 0 (a host's own frame) is logged, never answered: its answer would reach every
// operator client. Every login and activity gives a line for the log (the service keeps
// them within a budget per connection); control characters of client texts become blanks in
// log lines.
// Thread: the owner's (the user service, under its lock).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/services/users/connection_turns.h"
#include "server/services/users/user_store.h"

namespace vyr4::users {

// A login waiting for its reply: what it named. The profile is worked out when the reply goes,
// so a client that logs in again and again before then costs one lookup, not one per login.
struct PendingLogin {
  std::string name;
  std::optional<std::int32_t> digest;  // none: the login finds no user
  std::uint64_t workstation = 0;
};

class ClientTables {
 public:
  static constexpr int kConnections = kTurnConnections;
  static constexpr int kAlertLevels = 128;

  ClientTables();
  // Init: no details or alias requests.
  void ClearRequests();
  // A connection that has ended: its pending reply and its requests go.
  void Forget(int conid);

  // --- filled by HandleClientMessage ---
  std::array<bool, kConnections> replyPending{};
  std::array<PendingLogin, kConnections> replyLogin;      // the latest login to answer
  std::array<std::int32_t, kConnections> detailsRequest;  // -1 none
  std::array<bool, kConnections> aliasRequest{};
  std::array<std::int32_t, kAlertLevels> alertLevel{};
  std::array<bool, kAlertLevels> alertFlag{};
  // Where the next pass over the connections starts (connection_turns.h).
  int replyScan = 0;
  int alertScan = 0;
};

// A line for the "UserActivityLog" and what gave it.
struct ActivityLine {
  enum Kind { kLogin, kActivity };
  Kind kind;
  std::string text;
};

// Whether a line of this kind is to be written now (a line left out is not even made).
using ActivityLineWanted = std::function<bool(ActivityLine::Kind)>;

// The line for the "UserActivityLog" that one message asks for, if any is wanted.
std::optional<ActivityLine> HandleClientMessage(const UserStore& store, ClientTables& tables,
                                                std::string_view text, int conid,
                                                std::uint8_t senderByte,
                                                const ActivityLineWanted& wanted);

// The effective profile a login's reply gives (`CalcLoginProfile` of the user it names).
vyruserprofil LoginReplyProfile(const UserStore& store, const PendingLogin& login);

// "userdetails=<n>;name=...;fullname=...;alias=...;phone=...;depmt=...;cmnt=...;email=...;"
std::string UserDetailsText(const UserStore& store, int user);
// "useralias=<k>" + ";usridx=<n>;alias=<a>" per active user with an alias + ";"
std::string UserAliasText(const UserStore& store);
// "AlertLevelBroadCast=<level>;alidx=<i>;"
std::string AlertLevelText(std::int32_t level, int index);

}  // namespace vyr4::users
