// The user, user-profile and access-group records of the user service and its clients, as
// plain values. Text fields are 8-bit strings holding UTF-8.
// Thread: plain values; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vyr4 {

inline constexpr int kMaxUserNumber = 1023;     // users 0..1023
inline constexpr int kMaxProfileNumber = 1023;  // profiles 0..1023
inline constexpr int kUserProfiles = 8;
inline constexpr int kUserGroups = 8;
inline constexpr int kRightsWords = 25;
inline constexpr int kReservedRightsWord = 2;  // index of the word the string form leaves out
inline constexpr int kProfileWorkstations = 16;

// True for numbers a table of users (or profiles) may be indexed with.
constexpr bool isUserNumber(int number) {
  return number >= 0 && number <= kMaxUserNumber;
}
constexpr bool isProfileNumber(int number) {
  return number >= 0 && number <= kMaxProfileNumber;
}

struct vyruser {
  std::uint8_t active = 0;
  std::uint16_t usernr = 0;
  std::array<std::int32_t, kUserProfiles> profil_id{};
  std::int32_t pwd = 0;  // calcpassword digest
  std::array<std::uint8_t, kUserGroups> accgroup{};
  std::string name;
  std::string fullname;
  std::string alias;
  std::string phone;
  std::string depmt;
  std::string cmnt;
  std::string email;
  std::string rfid;

  bool operator==(const vyruser&) const = default;
};

// Rights words of a profile, in record order; the names are the keys of the string form.
namespace right {
enum Word : int {
  open_shutdown = 0,
  open_options,
  rights_reserved,
  open_users,
  open_hostconfig,
  open_prog,
  open_devstate,
  open_history,
  open_desk,
  open_slc,
  open_dax,
  open_alma,
  open_carma,
  open_setup,
  open_sysstate,
  open_Zarnview,
  open_maintenance,
  open_language,
  open_limsview,
  open_gfx,
  open_arrscrn,
  open_depscrn,
  open_scanin,
  open_scanout,
  open_scheduler,
};
static_assert(rights_reserved == kReservedRightsWord && open_scheduler + 1 == kRightsWords);
}  // namespace right

// Keys of the rights words in record order; the reserved word has none.
extern const std::array<const char*, kRightsWords> kRightsKeys;

struct vyruserprofil {
  std::uint8_t active = 0;
  std::uint16_t profilnr = 0;
  std::string name;
  std::int32_t autologoff = 0;
  std::uint8_t isvyr4master = 0;                     // 0 or 1: every right granted
  std::uint8_t isadmin = 0;                          // 0 or 1: every right granted
  std::array<std::uint32_t, kRightsWords> rights{};  // indexed by right::Word
  std::uint32_t AllAppOpt = 0;
  std::uint8_t allworkstations = 0;  // 0 or 1
  std::array<std::uint64_t, kProfileWorkstations> wsid{};

  bool operator==(const vyruserprofil&) const = default;
};

struct vyraccessgroup {
  static constexpr std::uint8_t kDefined = 0x01;  // flags bit 0

  std::uint8_t groupnr = 0;
  std::uint8_t flags = 0;
  std::uint8_t parentgroup = 0;
  std::uint16_t rprights = 0;
  std::string name;

  bool operator==(const vyraccessgroup&) const = default;
};

}  // namespace vyr4
