/*
 * Writes and reads the user-profile parameter string. Writing emits fixed fields, one field per
 * named rights word and one wsidNN field per workstation slot. Reading converts the UTF-8 text to
 * UTF-16, walks it once and matches keys. With ProfileRights::kEffective, reading also ORs the
 * isvyr4master, isadmin and AllAppOpt grants into every rights word read after them.
 */
#include "lib/users/profile_string.h"

#include <cstdio>

#include "lib/text/convert.h"
#include "lib/users/param_walk.h"
#include "lib/users/record_string.h"

namespace vyr4 {

using users_detail::indexedKey;
using users_detail::keyIs;
using users_detail::putNumber;
using users_detail::putText;

// Position i names rights word i; a null entry, such as index 2, is neither written nor read.
const std::array<const char*, kRightsWords> kRightsKeys = {
    "open_shutdown", "open_options",     nullptr,         "open_users",    "open_hostconfig",
    "open_prog",     "open_devstate",    "open_history",  "open_desk",     "open_slc",
    "open_dax",      "open_alma",        "open_carma",    "open_setup",    "open_sysstate",
    "open_Zarnview", "open_maintenance", "open_language", "open_limsview", "open_gfx",
    "open_arrscrn",  "open_depscrn",     "open_scanin",   "open_scanout",  "open_scheduler",
};

namespace {

// 32-bit words travel as signed numbers, e.g. 0xFFFFFFFF as -1; decoding casts StrToIntDef's
// result back, which restores the bits.
constexpr std::int32_t asSigned(std::uint32_t bits) {
  return static_cast<std::int32_t>(bits);
}

// Index of the rights word a key names; -1 for other keys.
int rightsIndex(std::u16string_view key) {
  for (std::size_t i = 0; i < kRightsKeys.size(); ++i) {
    if (kRightsKeys[i] != nullptr && keyIs(key, kRightsKeys[i])) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

std::string calcprofilstr(const vyruserprofil& p) {
  std::string out = "cmd=profil;profilnr=";
  // A number that isProfileNumber rejects gives "cmd=profil;profilnr=0;active=0;" and nothing
  // more.
  if (!isProfileNumber(p.profilnr)) return out + "0;active=0;";
  out += std::to_string(p.profilnr) + ";";
  putNumber(out, "active", p.active);
  putText(out, "name", p.name);
  putNumber(out, "autologoff", p.autologoff);
  putNumber(out, "isvyr4master", p.isvyr4master);
  putNumber(out, "isadmin", p.isadmin);
  putNumber(out, "AllAppOpt", asSigned(p.AllAppOpt));
  for (std::size_t i = 0; i < kRightsKeys.size(); ++i) {
    if (kRightsKeys[i] != nullptr) putNumber(out, kRightsKeys[i], asSigned(p.rights[i]));
  }
  putNumber(out, "allworkstations", p.allworkstations);
  for (int i = 0; i < kProfileWorkstations; ++i) {
    char key[8];
    // Two digits, zero-padded: slot 3 becomes "wsid03".
    std::snprintf(key, sizeof key, "wsid%02d", i);
    // Only the low 32 bits of the 64-bit entry are written.
    putNumber(out, key, asSigned(static_cast<std::uint32_t>(p.wsid[static_cast<std::size_t>(i)])));
  }
  return out;
}

vyruserprofil decodeuserprof(std::string_view text, ProfileRights rights) {
  const bool granting = rights == ProfileRights::kEffective;
  const std::u16string unicode = utf2uni(text);
  vyruserprofil p;
  std::uint32_t mask = 0;
  ParamWalk<char16_t> walk(unicode);
  std::u16string_view key;
  std::u16string_view value;
  while (walk.next(key, value)) {
    // Parsed for every field, but used only by the numeric ones.
    const std::int32_t number = StrToIntDef(value, 0);
    int index = 0;
    if (keyIs(key, "cmd")) {
      if (value != u"profil") return {};
    } else if (keyIs(key, "profilnr")) {
      p.profilnr = static_cast<std::uint16_t>(number);
    } else if (keyIs(key, "active")) {
      p.active = static_cast<std::uint8_t>(number);
    } else if (keyIs(key, "name")) {
      p.name = uni2utf(value);
    } else if (keyIs(key, "autologoff")) {
      p.autologoff = number;
    } else if (keyIs(key, "isvyr4master") || keyIs(key, "isadmin")) {
      (keyIs(key, "isadmin") ? p.isadmin : p.isvyr4master) = number != 0 ? 1 : 0;
      // A nonzero isvyr4master or isadmin sets every bit of mask for the rights words read after
      // it.
      if (number != 0 && granting) mask = 0xFFFFFFFFu;
    } else if (keyIs(key, "AllAppOpt")) {
      p.AllAppOpt = static_cast<std::uint32_t>(number);
      // Under kEffective, AllAppOpt 5 and open_users 2 give rights[3] = 2 | 5 = 7, provided
      // AllAppOpt comes first, which is the order calcprofilstr writes.
      if (granting) mask |= p.AllAppOpt;
    } else if (keyIs(key, "allworkstations")) {
      p.allworkstations = number != 0 ? 1 : 0;
    } else if (indexedKey(key, "wsid", 2, index) && index < kProfileWorkstations) {
      p.wsid[static_cast<std::size_t>(index)] =
          static_cast<std::uint64_t>(static_cast<std::int64_t>(number));
    } else if (const int word = rightsIndex(key); word >= 0) {
      p.rights[static_cast<std::size_t>(word)] = static_cast<std::uint32_t>(number) | mask;
    }
  }
  return p;
}

}  // namespace vyr4
