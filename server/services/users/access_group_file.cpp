/*
 * Serializes the published access groups into the access-group file layout and builds the text
 * that announces an update. BuildAccessGroupFile counts the published groups before filling
 * anything, so the entry block has its final size before names are appended. That lets each entry
 * hold the absolute file offset of its name. Put16 and Put32 write little-endian into bytes the
 * string already holds.
 */
#include "server/services/users/access_group_file.h"

#include <algorithm>

#include "lib/text/crc16.h"

namespace vyr4::users {
namespace {

constexpr std::size_t kHeaderSize = 22;
constexpr std::size_t kEntrySize = 6;
constexpr std::size_t kMaxName = 64;

void Put16(std::string& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::size_t at, std::uint32_t v) {
  Put16(out, at, v & 0xFFFF);
  Put16(out, at + 2, v >> 16);
}

}  // namespace

std::string BuildAccessGroupFile(const std::array<vyraccessgroup, kGroups>& groups,
                                 std::int32_t dataversion, FileDate date) {
  std::size_t count = 0;
  for (const auto& g : groups) count += (g.flags & kGroupPublished) != 0;
  std::string entries(kEntrySize * count, '\0');
  std::string names;
  std::size_t entry = 0;
  for (std::size_t number = 0; number < groups.size(); ++number) {
    const vyraccessgroup& g = groups[number];
    if ((g.flags & kGroupPublished) == 0) continue;
    const std::size_t at = kEntrySize * entry++;
    // The group number and parent are truncated to one byte each.
    entries[at] = static_cast<char>(number);
    entries[at + 1] = static_cast<char>(g.parentgroup);
    Put16(entries, at + 2, g.rprights);
    // Offset = 22 + the entry block + the names so far. With two published groups the block is 12
    // bytes, so the first name starts at 34; if it is "ab", the second starts at 37.
    Put16(entries, at + 4, static_cast<std::uint32_t>(kHeaderSize + entries.size() + names.size()));
    // Names longer than 64 bytes are cut before the terminating zero is appended.
    names.append(g.name, 0, std::min(g.name.size(), kMaxName));
    names += '\0';
  }
  const std::string body = entries + names;
  std::string file(kHeaderSize, '\0');
  file[0] = static_cast<char>(kHeaderSize);
  file[1] = 16;
  Put16(file, 2, kEntrySize);
  Put16(file, 4, static_cast<std::uint32_t>(count));
  // The CRC covers only the entries and names, not the header.
  Put16(file, 6, CRC16_CCITT_KERMIT(std::string_view(body)));
  Put32(file, 8, static_cast<std::uint32_t>(dataversion));
  Put32(file, 12, static_cast<std::uint32_t>(body.size()));
  file[16] = static_cast<char>(date.day);
  file[17] = static_cast<char>(date.month);
  Put16(file, 18, static_cast<std::uint32_t>(date.year));
  file[20] = 0x27;
  file[21] = 0;
  return file + body;
}

std::string AccessGroupAnnouncement(vyrip_stuct master,
                                    const std::array<std::uint8_t, 256>& ccList) {
  std::string text = "AccesGroupUpdate=";
  for (int i = 0; i < 4; ++i) {
    if (i != 0) text += '.';
    // Each of the four address parts is written in decimal, separated by dots.
    text += std::to_string(master.part(i));
  }
  text += ';';
  for (std::size_t cc = 0; cc < ccList.size(); ++cc)
    if (ccList[cc] != 0) text += "CC=" + std::to_string(cc) + ";";
  return text;
}

}  // namespace vyr4::users
