#include "server/services/users/user_commands.h"

#include <optional>

#include "lib/text/convert.h"
#include "lib/users/access_group_string.h"
#include "lib/users/param_walk.h"
#include "lib/users/profile_string.h"
#include "lib/users/user_string.h"

namespace vyr4::users {
namespace {

// Field n of the text split into key and value, as decodepar and decodeval do: an empty key
// before it does not matter (a missing field has an empty key and value).
void Field(std::string_view text, int n, std::string_view& key, std::string_view& value) {
  ParamWalk<char> walk(text);
  for (int i = 0; i <= n; ++i) walk.next(key, value);
}

// The value the record decoders take for `name`: that of its last field before the first
// empty key.
std::optional<std::string_view> ValueOf(std::string_view text, std::string_view name) {
  ParamWalk<char> walk(text);
  std::string_view key;
  std::string_view value;
  std::optional<std::string_view> found;
  while (walk.next(key, value))
    if (key == name) found = value;
  return found;
}

// A text that may be shown in a log line: control characters become blanks, at most 16 bytes.
std::string Printable(std::string_view text) {
  std::string out(text.substr(0, 16));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

bool TextOk(const std::string& text) {
  return text.size() <= kMaxTextField &&
         text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// The record's number as written; nothing when missing, unreadable or out of [low, high].
std::optional<int> Number(std::string_view text, std::string_view name, int low, int high) {
  const auto value = ValueOf(text, name);
  if (!value) return std::nullopt;
  const auto number = parse_int(*value);
  if (!number || *number < low || *number > high) return std::nullopt;
  return *number;
}

CommandResult Refused(std::string fields, std::string reason) {
  return CommandResult{CommandResult::kRefused, std::move(fields), std::move(reason)};
}

CommandResult Load(const UserStore& store, UserRequests& requests, std::string_view text,
                   int conid) {
  std::string_view key;
  std::string_view what;
  Field(text, 1, key, what);
  if (what == "all") {
    requests.WantAll(conid, store);
    return {CommandResult::kLoad, {}, {}};
  }
  std::string_view numberKey;
  std::string_view numberText;
  Field(text, 2, numberKey, numberText);
  const int n = StrToIntDef(numberText, 0);
  if (what == "user" && numberKey == "usernr" && n >= 0 && n < kUsers) {
    requests.Want(conid, n, UserRequests::kUser);
  } else if (what == "profil" && numberKey == "profilnr" && n >= 0 && n < kProfiles) {
    requests.Want(conid, n, UserRequests::kProfile);
  } else if (what == "group" && numberKey == "groupnr" && n >= 0 && n < kGroups) {
    requests.WantGroup(conid, n);
  } else {
    return {};
  }
  return {CommandResult::kLoad, {}, {}};
}

CommandResult ChangeUser(UserStore& store, std::string_view text) {
  const std::string written = Printable(ValueOf(text, "usernr").value_or(""));
  std::string fields = "cmd=user;usernr=" + written + ";";
  const auto number = Number(text, "usernr", 1, kUsers - 1);
  if (!number) return Refused(fields, "number");
  vyruser user = decodeuser(text);
  // A "cmd" field of another record kind empties the decoded record.
  if (user.usernr != *number) return Refused(fields, "number");
  for (const std::string* field : {&user.name, &user.fullname, &user.alias, &user.phone,
                                   &user.depmt, &user.cmnt, &user.email, &user.rfid})
    if (!TextOk(*field)) return Refused(fields, "text");
  if (user.name.empty()) user.active = 0;
  store.users[static_cast<std::size_t>(*number)] = std::move(user);
  return {CommandResult::kChanged, fields, {}};
}

CommandResult ChangeProfile(UserStore& store, std::string_view text) {
  std::string fields =
      "cmd=profil;profilnr=" + Printable(ValueOf(text, "profilnr").value_or("")) + ";";
  const auto number = Number(text, "profilnr", 1, kProfiles - 1);
  if (!number) return Refused(fields, "number");
  // Stored as sent: the grants of the flags and of AllAppOpt are applied where the rights are
  // evaluated (the programs that decode the login answer), so a profile sent back unchanged
  // stays the same and lowering AllAppOpt takes its bits away again.
  vyruserprofil profile = decodeuserprof(text, ProfileRights::kAsWritten);
  if (profile.profilnr != *number) return Refused(fields, "number");
  if (!TextOk(profile.name)) return Refused(fields, "text");
  if (profile.name.empty()) profile.active = 0;
  // The text carries the low 32 bits of each identifier: a slot that comes back unchanged
  // keeps the whole stored identifier.
  const vyruserprofil& stored = store.profiles[static_cast<std::size_t>(*number)];
  for (std::size_t i = 0; i < profile.wsid.size(); ++i) {
    const auto low = static_cast<std::uint64_t>(static_cast<std::int64_t>(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(stored.wsid[i]))));
    if (profile.wsid[i] == low) profile.wsid[i] = stored.wsid[i];
  }
  store.profiles[static_cast<std::size_t>(*number)] = std::move(profile);
  return {CommandResult::kChanged, fields, {}};
}

CommandResult ChangeGroup(UserStore& store, std::string_view text) {
  std::string fields =
      "cmd=group;groupnr=" + Printable(ValueOf(text, "groupnr").value_or("")) + ";";
  const auto number = Number(text, "groupnr", 0, kGroups - 1);
  if (!number) return Refused(fields, "number");
  vyraccessgroup group = decodeaccessgroupstr(text);
  if (group.groupnr != *number) return Refused(fields, "number");
  if (!TextOk(group.name)) return Refused(fields, "text");
  store.groups[static_cast<std::size_t>(*number)] = std::move(group);
  ++store.dataversion;
  return {CommandResult::kChanged, fields, {}};
}

}  // namespace

CommandResult HandleCommand(UserStore& store, UserRequests& requests, std::string_view text,
                            int conid) {
  if (conid < 0 || conid >= UserRequests::kConnections) return {};
  std::string_view key;
  std::string_view value;
  Field(text, 0, key, value);
  if (key != "cmd") return {};
  if (value == "load") return Load(store, requests, text, conid);
  if (value == "user") return ChangeUser(store, text);
  if (value == "profil") return ChangeProfile(store, text);
  if (value == "group") return ChangeGroup(store, text);
  return {};
}

}  // namespace vyr4::users
