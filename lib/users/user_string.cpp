/*
 * Converts a user record to and from its "cmd=user;key=value;" text. calcuserstr writes a fixed
 * key order with the shared record_string helpers. decodeuser walks the pairs with ParamWalk and
 * fills a default vyruser from the keys it knows, so a user with a valid number comes back as it
 * was written.
 */
#include "lib/users/user_string.h"

#include "lib/users/param_walk.h"
#include "lib/users/record_string.h"

namespace vyr4 {

using users_detail::indexedKey;
using users_detail::putNumber;
using users_detail::putText;

namespace {

// Stored in an access-group slot whose "accgroup"n key is present but does not parse, so it
// differs from an absent key, which leaves 0.
constexpr std::uint8_t kUnreadableGroup = 255;

// The text fields in the order they are written.
constexpr std::string vyruser::*kTextFields[] = {
    &vyruser::name,  &vyruser::fullname, &vyruser::alias, &vyruser::phone,
    &vyruser::depmt, &vyruser::cmnt,     &vyruser::email};
// Parallel to kTextFields: the key at each index names the member at the same index, so both lists
// must change together.
constexpr const char* kTextKeys[] = {"name",  "fullname", "alias", "phone",
                                     "depmt", "cmnt",     "email"};

}  // namespace

std::string calcuserstr(const vyruser& user) {
  std::string out = "cmd=user;";
  // Only these two fields are written, so decoding the result yields user 0, inactive, with every
  // other field at its default.
  if (!isUserNumber(user.usernr)) return out + "usernr=0;active=0;";
  putNumber(out, "usernr", user.usernr);
  putNumber(out, "active", user.active);
  for (std::size_t i = 0; i < std::size(kTextFields); ++i) {
    putText(out, kTextKeys[i], user.*kTextFields[i]);
  }
  putNumber(out, "pwd", user.pwd);
  putText(out, "rfid", user.rfid);
  for (int i = 0; i < kUserProfiles; ++i) {
    // One digit is enough because both arrays hold 8 entries: the keys run from "profil_id0" to
    // "profil_id7" and from "accgroup0" to "accgroup7".
    const std::string digit(1, static_cast<char>('0' + i));
    putNumber(out, "profil_id" + digit, user.profil_id[static_cast<std::size_t>(i)]);
    putNumber(out, "accgroup" + digit, user.accgroup[static_cast<std::size_t>(i)]);
  }
  return out;
}

vyruser decodeuser(std::string_view text) {
  vyruser user;
  ParamWalk<char> walk(text);
  std::string_view key;
  std::string_view value;
  while (walk.next(key, value)) {
    int index = 0;
    // "cmd" is checked wherever it appears, and a wrong one discards fields already decoded; when
    // a key repeats, its last value wins.
    if (key == "cmd") {
      if (value != "user") return {};
    } else if (key == "usernr") {
      user.usernr = static_cast<std::uint16_t>(StrToIntDef(value, 0));
    } else if (key == "active") {
      user.active = static_cast<std::uint8_t>(StrToIntDef(value, 0));
    } else if (key == "pwd") {
      user.pwd = StrToIntDef(value, 0);
    } else if (key == "rfid") {
      user.rfid = value;
    } else if (indexedKey(key, "profil_id", 1, index) && index < kUserProfiles) {
      user.profil_id[static_cast<std::size_t>(index)] = StrToIntDef(value, 0);
    } else if (indexedKey(key, "accgroup", 1, index) && index < kUserGroups) {
      const auto group = parse_int(value);
      user.accgroup[static_cast<std::size_t>(index)] =
          group ? static_cast<std::uint8_t>(*group) : kUnreadableGroup;
    } else {
      for (std::size_t i = 0; i < std::size(kTextKeys); ++i) {
        if (key == kTextKeys[i]) user.*kTextFields[i] = value;
      }
    }
  }
  return user;
}

}  // namespace vyr4
