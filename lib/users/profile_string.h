// String form of the user-profile record ("cmd=profil;..."), both directions.
// Thread: any thread (pure functions).
#pragma once

#include <string>
#include <string_view>

#include "lib/users/user_records.h"

namespace vyr4 {

// "cmd=profil;profilnr=" and the fields; a profile number above 1023 gives
// "cmd=profil;profilnr=0;active=0;". Rights words and the low 32 bits of each workstation
// identifier are written as signed 32-bit numbers.
std::string calcprofilstr(const vyruserprofil& profile);

// What the decoder makes of the rights words.
enum class ProfileRights {
  // The rights a program grants: "isvyr4master" or "isadmin" non-zero grants every right and
  // "AllAppOpt" its bits to the rights keys that follow them.
  kEffective,
  // Each word as the text carries it, the flags and "AllAppOpt" kept apart: what a store
  // keeps, so that a profile sent back unchanged stays the same.
  kAsWritten,
};

// Decodes the string as UTF-8; "wsid"nn is sign-extended to 64 bits. A "cmd" other than
// "profil" gives the empty profile.
vyruserprofil decodeuserprof(std::string_view text,
                             ProfileRights rights = ProfileRights::kEffective);

}  // namespace vyr4
