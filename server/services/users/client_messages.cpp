/*
 * Parses the semicolon-separated messages clients send to the user service and records what each
 * one asks for in ClientTables, returning a log line when the caller wants one. Fields splits the
 * text, HandleClientMessage dispatches on the first key, and Login, Activity and Alert update the
 * tables. A login only stores what it named; LoginReplyProfile works out the profile later, when
 * the reply is sent. The text builders at the end format the replies that the tables lead to.
 */
#include "server/services/users/client_messages.h"

#include <cstdio>

#include "lib/text/convert.h"
#include "lib/users/param_walk.h"
#include "lib/users/profile_string.h"
#include "server/services/users/login_profile.h"

namespace vyr4::users {
namespace {

// Control characters (below 0x20 and 0x7F) become blanks: a client text never starts a line.
std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

std::string Hex16(std::uint64_t value) {
  char buffer[17];
  // %016llX gives 16 upper-case hex digits, zero-padded, so workstation 0x1A becomes
  // "000000000000001A".
  std::snprintf(buffer, sizeof buffer, "%016llX", static_cast<unsigned long long>(value));
  return buffer;
}

// The fields of a parameter string as decodepar gives them, with their key and value, up to
// the first empty field (a field "=x" has an empty key but still counts).
struct Field {
  std::string_view text;
  std::string_view key;
  std::string_view value;
};

std::vector<Field> Fields(std::string_view text) {
  std::vector<Field> fields;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = text.find(';', at);
    // A last field without ";" counts only as field 0 (as decodepar reads it).
    if (end == std::string_view::npos && !fields.empty()) break;
    const std::string_view field =
        text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    const std::size_t eq = field.find('=');
    // A field without '=' has the whole field as its key and an empty value.
    Field f{field, field.substr(0, eq),
            eq == std::string_view::npos ? std::string_view() : field.substr(eq + 1)};
    // An empty field ends the list, so "a=1;;b=2;" gives only a=1, and a trailing ";" stops at the
    // empty rest.
    if (field.empty()) break;
    fields.push_back(f);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return fields;
}

// 1 to 8 hex digits, either case; nothing otherwise.
std::optional<std::int32_t> Digest(std::string_view text) {
  // At most eight digits are accepted, so the value fits in 32 bits.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return static_cast<std::int32_t>(value);
}

std::optional<ActivityLine> Login(const UserStore& store, ClientTables& t,
                                  const std::vector<Field>& f, std::uint64_t workstation, int conid,
                                  const ActivityLineWanted& wanted) {
  // f[1] exists because HandleClientMessage only calls this with at least two fields.
  const std::string_view name = f[1].value;
  std::optional<std::int32_t> digest;
  // The digest stays empty when there is no third field, when its key is not "pwd", or when its
  // digits are invalid; LoginReplyProfile then finds no user.
  if (f.size() > 2 && f[2].key == "pwd") digest = Digest(f[2].value);
  std::optional<ActivityLine> line;
  // The profile is worked out here only when a log line is wanted.
  if (wanted(ActivityLine::kLogin)) {
    const vyruserprofil profile =
        LoginReplyProfile(store, PendingLogin{std::string(name), digest, workstation});
    line = ActivityLine{ActivityLine::kLogin,
                        "CLID=" + Hex16(workstation) + ";user=" + Printable(name) +
                            ";App=Ovano;LoginProfileCheck=" + Printable(profile.name) + ";"};
  }
  if (conid == 0) return line;  // a host's frame: an answer would reach every operator client
  PendingLogin& pending = t.replyLogin[static_cast<std::size_t>(conid)];
  pending.name.assign(name);
  pending.digest = digest;
  pending.workstation = workstation;
  const auto c = static_cast<std::size_t>(conid);
  // Only the first login before a reply goes sets every alertFlag. A repeated login just replaces
  // the stored name, digest and workstation.
  if (!t.replyPending[c]) {
    t.replyPending[c] = true;
    t.alertFlag.fill(true);
  }
  return line;
}

std::optional<ActivityLine> Activity(const std::vector<Field>& f, std::uint64_t workstation,
                                     const ActivityLineWanted& wanted) {
  if (!wanted(ActivityLine::kActivity)) return std::nullopt;
  std::string line = "CLID=" + Hex16(workstation) + ";user=" + Printable(f[1].value) + ";";
  // Every field after the second is copied whole, each followed by ";".
  for (std::size_t i = 2; i < f.size(); ++i) line += Printable(f[i].text) + ";";
  return ActivityLine{ActivityLine::kActivity, std::move(line)};
}

void Alert(ClientTables& t, std::string_view value, std::uint8_t senderByte) {
  // The low 7 bits of the sender byte pick one of the 128 levels, so 0x85 gives index 5.
  const std::size_t i = senderByte & 0x7F;
  const std::int32_t level = StrToIntDef(value, 0);
  // A level can only rise, and a negative value resets it to 0. For example, 3 then 2 keeps 3, and
  // then -1 sets 0. Since a stored level is never negative, a value of 0 changes nothing.
  if (level > t.alertLevel[i]) {
    t.alertLevel[i] = level;
    t.alertFlag[i] = true;
  } else if (level < 0) {
    t.alertLevel[i] = 0;
    t.alertFlag[i] = true;
  }
}

}  // namespace

ClientTables::ClientTables() {
  ClearRequests();
}

void ClientTables::ClearRequests() {
  // -1 means "no request" because user 0 is a valid number.
  detailsRequest.fill(-1);
  aliasRequest.fill(false);
}

void ClientTables::Forget(int conid) {
  if (conid < 0 || conid >= kConnections) return;
  const auto c = static_cast<std::size_t>(conid);
  replyPending[c] = false;
  replyLogin[c] = PendingLogin{};
  detailsRequest[c] = -1;
  aliasRequest[c] = false;
}

std::optional<ActivityLine> HandleClientMessage(const UserStore& store, ClientTables& tables,
                                                std::string_view text, int conid,
                                                std::uint8_t senderByte,
                                                const ActivityLineWanted& wanted) {
  const std::vector<Field> f = Fields(text);
  if (f.empty()) return std::nullopt;
  // Details and alias requests need a client connection from 1 up, while a login also accepts
  // connection 0, which is logged but not answered.
  const bool client = conid >= 1 && conid < ClientTables::kConnections;
  if (f[0].key == "ClID" && f.size() > 1) {
    const std::uint64_t workstation = hextoint64_def(f[0].value, 0);
    if (f[1].key == "login" && conid >= 0 && conid < ClientTables::kConnections)
      return Login(store, tables, f, workstation, conid, wanted);
    if (f[1].key == "activity") return Activity(f, workstation, wanted);
  } else if (f[0].key == "getuserdata") {
    const std::int32_t user = StrToIntDef(f[0].value, -1);
    // Only an in-range, active user is recorded; the latest valid request replaces an earlier one,
    // and an invalid one leaves it as it was.
    if (client && user >= 0 && user < kUsers &&
        store.users[static_cast<std::size_t>(user)].active != 0)
      tables.detailsRequest[static_cast<std::size_t>(conid)] = user;
  } else if (f[0].key == "getuseralias") {
    if (client) tables.aliasRequest[static_cast<std::size_t>(conid)] = true;
  } else if (f[0].key == "AlertLevel") {
    Alert(tables, f[0].value, senderByte);
  }
  return std::nullopt;
}

vyruserprofil LoginReplyProfile(const UserStore& store, const PendingLogin& login) {
  // Without a digest, user -1 is passed on, and CalcLoginProfile gives the profile for no user.
  const int user = login.digest ? FindUser(store, login.name, *login.digest) : -1;
  return CalcLoginProfile(store, user, login.workstation);
}

std::string UserDetailsText(const UserStore& store, int user) {
  // user must be a valid index. HandleClientMessage only ever stores checked numbers in
  // detailsRequest.
  const vyruser& u = store.users[static_cast<std::size_t>(user)];
  return "userdetails=" + std::to_string(user) + ";name=" + u.name + ";fullname=" + u.fullname +
         ";alias=" + u.alias + ";phone=" + u.phone + ";depmt=" + u.depmt + ";cmnt=" + u.cmnt +
         ";email=" + u.email + ";";
}

std::string UserAliasText(const UserStore& store) {
  std::string list;
  int count = 0;
  for (int n = 0; n < kUsers; ++n) {
    const vyruser& u = store.users[static_cast<std::size_t>(n)];
    // Inactive users and users without an alias are skipped, and count covers only the listed
    // ones. Users 3 and 7 give "useralias=2;usridx=3;alias=A;usridx=7;alias=B;".
    if (u.active == 0 || u.alias.empty()) continue;
    list += ";usridx=" + std::to_string(n) + ";alias=" + u.alias;
    ++count;
  }
  return "useralias=" + std::to_string(count) + list + ";";
}

std::string AlertLevelText(std::int32_t level, int index) {
  return "AlertLevelBroadCast=" + std::to_string(level) + ";alidx=" + std::to_string(index) + ";";
}

}  // namespace vyr4::users
