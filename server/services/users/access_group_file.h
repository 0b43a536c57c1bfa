// The published access-group file `U_AccGrp_act.bin`, read by programs outside this system:
// the groups whose flags have bit 1 set, in ascending number, with the data version and the
// writing date; and the text that announces a new file to the common-data host.
//
// File (little-endian): a 22-byte header (22, 16, entry length 6, entry count, CRC-16/KERMIT
// of everything behind the header, data version, byte count behind the header, day, month,
// year, 0x27, 0), one 6-byte entry per group (number, parent, rights, offset of its name from
// the start of the file), then the names, each cut to 64 bytes and ended by a zero byte.
// Thread: pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "lib/text/ipv4.h"
#include "server/services/users/user_store.h"

namespace vyr4::users {

inline constexpr char kAccessGroupFileName[] = "U_AccGrp_act.bin";

struct FileDate {
  int day = 1;
  int month = 1;
  int year = 2000;
};

std::string BuildAccessGroupFile(const std::array<vyraccessgroup, kGroups>& groups,
                                 std::int32_t dataversion, FileDate date);

// "AccesGroupUpdate=" + the master controller's address + ";" + "CC=<n>;" for every
// configured controller in ascending number.
std::string AccessGroupAnnouncement(vyrip_stuct master,
                                    const std::array<std::uint8_t, 256>& ccList);

}  // namespace vyr4::users
