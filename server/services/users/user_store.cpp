/*
 * Moves the user store to and from an INI file one key at a time. Loading clears the store, then
 * fills each user, profile and group from its numbered section, using defaults for missing keys.
 * Saving writes each record into its section of the same file. For an inactive record it only
 * zeroes its mark. It then restricts the file to its owner and writes it. `SetDefaultUserData`
 * fills the installation's first users, profiles and group into a cleared store.
 */
#include "server/services/users/user_store.h"

#include <cstdio>
#include <system_error>

#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"
#include "platform/fs/atomic_file.h"

namespace vyr4::users {
namespace {

// Parallel to `kTextFields`: the i-th key names the i-th member, and `ReadUser` and `WriteUser`
// pair them by index, so a new text field needs an entry at the same position in both arrays.
constexpr const char* kTextKeys[] = {"name",  "fullname", "alias", "phone",
                                     "depmt", "cmnt",     "email", "rfid"};
std::string vyruser::*const kTextFields[] = {&vyruser::name,  &vyruser::fullname, &vyruser::alias,
                                             &vyruser::phone, &vyruser::depmt,    &vyruser::cmnt,
                                             &vyruser::email, &vyruser::rfid};

// Zero-pads to at least `digits` and never truncates: ("user_", 7, 4) gives "user_0007", and
// ("accessgroup", 1234, 3) gives "accessgroup1234".
std::u16string Numbered(const char* prefix, int number, int digits) {
  std::string text = std::to_string(number);
  if (static_cast<int>(text.size()) < digits)
    text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  return utf2uni(prefix + text);
}

std::u16string Key(const char* name) {
  return utf2uni(name);
}
// Indexed keys take two digits, so ("profil_id", 3) gives "profil_id03".
std::u16string Key(const char* name, int index) {
  return Numbered(name, index, 2);
}

// Uppercase hex after "0x", zero-padded to `digits`: 255 with 16 digits gives
// "0x00000000000000FF", which fits the 24-byte buffer with its terminator.
std::string HexText(std::uint64_t value, int digits) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return buffer;
}

// Missing keys read as active 0, profile 0 and group `kNoGroup` in every slot. Every field is read
// even when the record is inactive.
void ReadUser(const TVyr4xIni& ini, int number, vyruser& user) {
  const std::u16string s = UserSection(number);
  user.active = static_cast<std::uint8_t>(ini.ReadInteger(s, u"active", 0));
  for (int i = 0; i < kUserProfiles; ++i)
    user.profil_id[static_cast<std::size_t>(i)] = ini.ReadInteger(s, Key("profil_id", i), 0);
  for (int i = 0; i < kUserGroups; ++i)
    user.accgroup[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(ini.ReadInteger(s, Key("accgroup", i), kNoGroup));
  // "0x" and eight hex digits: read as a number of its own so every 32-bit digest comes back.
  user.pwd = StrToIntDef(ini.ReadRawString(s, u"passwort", "0x00000000"), 0);
  for (std::size_t i = 0; i < std::size(kTextKeys); ++i)
    user.*kTextFields[i] = ini.ReadRawString(s, Key(kTextKeys[i]), "");
  // A nameless user is inactive whatever its "active" key says.
  if (user.name.empty()) user.active = 0;
}

void ReadProfile(const TVyr4xIni& ini, int number, vyruserprofil& profile) {
  const std::u16string s = ProfileSection(number);
  profile.active = static_cast<std::uint8_t>(ini.ReadInteger(s, u"active", 0));
  profile.name = ini.ReadRawString(s, u"profilname", "");
  if (profile.name.empty()) profile.active = 0;
  // An inactive or nameless profile returns here and keeps the cleared values of its other fields,
  // since `LoadUserData` clears the store first.
  if (profile.active == 0) return;
  // A profile without the key logs off after 5.
  profile.autologoff = ini.ReadInteger(s, u"autologoff", 5);
  profile.isvyr4master = ini.ReadBool(s, u"isvyr4master", false) ? 1 : 0;
  profile.isadmin = ini.ReadBool(s, u"isadmin", false) ? 1 : 0;
  for (int w = 0; w < kRightsWords; ++w) {
    // A rights word without a key has no place in the file. Reading and writing both skip it, so
    // it keeps its cleared value.
    if (kRightsKeys[static_cast<std::size_t>(w)] == nullptr) continue;
    profile.rights[static_cast<std::size_t>(w)] = static_cast<std::uint32_t>(
        ini.ReadInteger(s, Key(kRightsKeys[static_cast<std::size_t>(w)]), 0));
  }
  profile.AllAppOpt = static_cast<std::uint32_t>(ini.ReadInteger(s, u"AllAppOpt", 0));
  profile.allworkstations = ini.ReadBool(s, u"allws", false) ? 1 : 0;
  for (int i = 0; i < kProfileWorkstations; ++i)
    profile.wsid[static_cast<std::size_t>(i)] =
        hextoint64_def(ini.ReadRawString(s, Key("wsid", i), "0x0000000000000000"), 0);
}

void ReadGroup(const TVyr4xIni& ini, int number, vyraccessgroup& group) {
  const std::u16string s = GroupSection(number);
  group.flags = static_cast<std::uint8_t>(ini.ReadInteger(s, u"flags", 0));
  // An undefined group keeps its cleared number, parent, rights and name. Only its flags come from
  // the file.
  if ((group.flags & vyraccessgroup::kDefined) == 0) return;
  group.groupnr = static_cast<std::uint8_t>(number);
  // A missing parent defaults to the group's own number, e.g. group 12 reads parent 12.
  group.parentgroup = static_cast<std::uint8_t>(ini.ReadInteger(s, u"parentgroup", number));
  group.rprights = static_cast<std::uint16_t>(ini.ReadInteger(s, u"rprights", 0));
  group.name = ini.ReadRawString(s, u"name", "");
}

// A record that is no longer in use keeps its section; only a non-zero mark is set to 0.
void MarkUnused(TVyr4xIni& ini, const std::u16string& section, const char16_t* key) {
  if (ini.ReadInteger(section, key, 0) != 0) ini.WriteInteger(section, key, 0);
}

void WriteUser(TVyr4xIni& ini, int number, const vyruser& user) {
  const std::u16string s = UserSection(number);
  // Only the mark is zeroed: the record's other keys remain in the file, and `ReadUser` reads them
  // back into the inactive record.
  if (user.active == 0) return MarkUnused(ini, s, u"active");
  ini.WriteInteger(s, u"active", user.active);
  for (int i = 0; i < kUserProfiles; ++i)
    ini.WriteInteger(s, Key("profil_id", i), user.profil_id[static_cast<std::size_t>(i)]);
  for (int i = 0; i < kUserGroups; ++i)
    ini.WriteInteger(s, Key("accgroup", i), user.accgroup[static_cast<std::size_t>(i)]);
  // Written as hex text, which `ReadUser` parses back from the same key.
  ini.WriteHexInteger(s, u"passwort", user.pwd);
  for (std::size_t i = 0; i < std::size(kTextKeys); ++i)
    ini.WriteRawString(s, Key(kTextKeys[i]), user.*kTextFields[i]);
}

void WriteProfile(TVyr4xIni& ini, int number, const vyruserprofil& profile) {
  const std::u16string s = ProfileSection(number);
  if (profile.active == 0) return MarkUnused(ini, s, u"active");
  ini.WriteInteger(s, u"active", profile.active);
  ini.WriteRawString(s, u"profilname", profile.name);
  ini.WriteInteger(s, u"autologoff", profile.autologoff);
  ini.WriteBool(s, u"isvyr4master", profile.isvyr4master != 0);
  ini.WriteBool(s, u"isadmin", profile.isadmin != 0);
  for (int w = 0; w < kRightsWords; ++w) {
    if (kRightsKeys[static_cast<std::size_t>(w)] == nullptr) continue;
    ini.WriteInteger(s, Key(kRightsKeys[static_cast<std::size_t>(w)]),
                     static_cast<std::int32_t>(profile.rights[static_cast<std::size_t>(w)]));
  }
  ini.WriteInteger(s, u"AllAppOpt", static_cast<std::int32_t>(profile.AllAppOpt));
  ini.WriteBool(s, u"allws", profile.allworkstations != 0);
  for (int i = 0; i < kProfileWorkstations; ++i)
    ini.WriteRawString(s, Key("wsid", i), HexText(profile.wsid[static_cast<std::size_t>(i)], 16));
}

void WriteGroup(TVyr4xIni& ini, int number, const vyraccessgroup& group) {
  const std::u16string s = GroupSection(number);
  // Any non-zero flags write every key. `ReadGroup` reads the other keys back only when `kDefined`
  // is set, so flags of `kGroupPublished` alone reload as flags only.
  if (group.flags == 0) return MarkUnused(ini, s, u"flags");
  ini.WriteInteger(s, u"flags", group.flags);
  ini.WriteInteger(s, u"parentgroup", group.parentgroup);
  ini.WriteInteger(s, u"rprights", group.rprights);
  ini.WriteRawString(s, u"name", group.name);
}

}  // namespace

// Users and profiles use four digits after an underscore; groups use three digits with no
// underscore.
std::u16string UserSection(int number) {
  return Numbered("user_", number, 4);
}
std::u16string ProfileSection(int number) {
  return Numbered("userprofil_", number, 4);
}
std::u16string GroupSection(int number) {
  return Numbered("accessgroup", number, 3);
}

// Empty users and profiles keep their slot index as their number. Groups are zeroed entirely,
// their number included.
void UserStore::Clear() {
  for (int i = 0; i < kUsers; ++i) {
    users[static_cast<std::size_t>(i)] = vyruser{};
    users[static_cast<std::size_t>(i)].usernr = static_cast<std::uint16_t>(i);
  }
  for (int i = 0; i < kProfiles; ++i) {
    profiles[static_cast<std::size_t>(i)] = vyruserprofil{};
    profiles[static_cast<std::size_t>(i)].profilnr = static_cast<std::uint16_t>(i);
  }
  groups.fill(vyraccessgroup{});
  dataversion = 0;
  loaded = false;
}

// Clearing first means every return leaves either a cleared store or one freshly read, never a mix
// with earlier data.
LoadResult LoadUserData(UserStore& store, const std::filesystem::path& file) {
  store.Clear();
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return LoadResult::kMissing;
  TVyr4xIni ini;
  const bool read = ini.loadini(file.u16string());
  // Set before the read check, so an unreadable file also counts as loaded. Only a missing file
  // leaves `loaded` false.
  store.loaded = true;
  // An empty file reads as no data; anything else the engine refused stays unread (and the
  // engine will not overwrite it).
  if (!read && std::filesystem::file_size(file, error) != 0) return LoadResult::kUnreadable;
  // Absent version reads as 0.
  store.dataversion = ini.ReadInteger(u"global", u"dataversion", 0);
  for (int i = 0; i < kUsers; ++i) ReadUser(ini, i, store.users[static_cast<std::size_t>(i)]);
  for (int i = 0; i < kProfiles; ++i)
    ReadProfile(ini, i, store.profiles[static_cast<std::size_t>(i)]);
  for (int i = 0; i < kGroups; ++i) ReadGroup(ini, i, store.groups[static_cast<std::size_t>(i)]);
  return LoadResult::kLoaded;
}

// Works on the file's own path, so keys and sections this code never writes are left in place.
bool SaveUserData(const UserStore& store, const std::filesystem::path& file) {
  TVyr4xIni ini(file.u16string());
  for (int i = 0; i < kUsers; ++i) WriteUser(ini, i, store.users[static_cast<std::size_t>(i)]);
  for (int i = 0; i < kProfiles; ++i)
    WriteProfile(ini, i, store.profiles[static_cast<std::size_t>(i)]);
  for (int i = 0; i < kGroups; ++i) WriteGroup(ini, i, store.groups[static_cast<std::size_t>(i)]);
  // Written after all records, into the "global" section that `LoadUserData` reads it from.
  ini.WriteInteger(u"global", u"dataversion", store.dataversion);
  // The file holds the login digests: readable by its owner only, from its creation on.
  return makeOwnerOnly(file) && ini.UpdateFile();
}

// Fills slots 1..6 only, leaving user and profile 0 as they were. User n gets profile n as its
// first profile, every group slot set to group 0, digest n-1 and active 2.
void SetDefaultUserData(UserStore& store, const std::array<std::int32_t, kDefaultUsers>& digests) {
  static constexpr const char* kUserNames[] = {"Vyr4Master", "Admin",    "Service",
                                               "Expert",     "Standard", "View"};
  static constexpr const char* kProfileNames[] = {"Vyr4Master", "Admin",    "Service",
                                                  "Expert",     "Standard", "View Only"};
  // By profile 1..6: Vyr4Master 5, Admin 5, Service 10, Expert 10, Standard 15, View Only 0.
  static constexpr std::int32_t kAutologoff[] = {5, 5, 10, 10, 15, 0};
  store.dataversion = 0;
  for (int n = 1; n <= kDefaultUsers; ++n) {
    const auto i = static_cast<std::size_t>(n - 1);
    vyruser& user = store.users[static_cast<std::size_t>(n)];
    user.active = 2;
    user.profil_id[0] = n;
    user.accgroup.fill(0);
    user.pwd = digests[i];
    user.name = kUserNames[i];
    vyruserprofil& profile = store.profiles[static_cast<std::size_t>(n)];
    profile.active = 2;
    profile.allworkstations = 1;
    profile.name = kProfileNames[i];
    profile.autologoff = kAutologoff[i];
  }
  // Profiles 1 and 2 get only these two marks; the rights rows below start at profile 3.
  store.profiles[1].isvyr4master = 1;
  store.profiles[2].isadmin = 1;
  // Rights of profiles 3 (Service), 4 (Expert), 5 (Standard) and 6 (View Only).
  struct Row {
    right::Word word;
    std::array<std::uint32_t, 4> values;
  };
  // Column p of each row goes to profile 3+p: the `open_devstate` row {1, 1, 9, 1} gives Service
  // 1, Expert 1, Standard 9 and View Only 1.
  static constexpr Row kRows[] = {
      {right::open_shutdown, {1, 1, 1, 1}},    {right::open_options, {1, 0, 0, 0}},
      {right::open_hostconfig, {1, 0, 0, 0}},  {right::open_prog, {1, 1, 0, 0}},
      {right::open_devstate, {1, 1, 9, 1}},    {right::open_history, {1, 1, 1, 1}},
      {right::open_desk, {1, 1, 1, 1}},        {right::open_slc, {1, 1, 9, 1}},
      {right::open_sysstate, {1, 1, 3, 1}},    {right::open_Zarnview, {67, 3, 0, 0}},
      {right::open_maintenance, {1, 1, 0, 0}}, {right::open_language, {1, 1, 0, 0}},
      {right::open_limsview, {1, 1, 0, 0}},    {right::open_gfx, {1, 1, 0, 0}},
      {right::open_arrscrn, {0, 1, 0, 0}},     {right::open_depscrn, {0, 1, 0, 0}},
  };
  for (const Row& row : kRows)
    for (std::size_t p = 0; p < 4; ++p)
      store.profiles[3 + p].rights[static_cast<std::size_t>(row.word)] = row.values[p];
  // Service gets every bit, Expert 127, Standard and View Only none.
  static constexpr std::uint32_t kAllAppOpt[] = {0xFFFFFFFFu, 127, 0, 0};
  for (std::size_t p = 0; p < 4; ++p) store.profiles[3 + p].AllAppOpt = kAllAppOpt[p];
  // Group 0 is defined and published; it is the group that every default user's eight group slots
  // name.
  vyraccessgroup& group = store.groups[0];
  group.groupnr = 0;
  group.flags = vyraccessgroup::kDefined | kGroupPublished;
  group.parentgroup = 0;
  group.rprights = 3;
  group.name = "Access Group #0";
}

}  // namespace vyr4::users
