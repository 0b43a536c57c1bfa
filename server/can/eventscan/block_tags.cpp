/*
 * Splits a block text into items that each begin with their own length, keeps the payload of each
 * tag item, and packs four tag bytes into a carrier number.
 */
#include "server/can/eventscan/block_tags.h"

namespace vyr4 {

std::vector<std::string> blockTags(std::string_view text) {
  std::vector<std::string> tags;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = static_cast<std::uint8_t>(text[at]);
    // Below 4 an item could not hold bytes 1 to 3, and 0 would never move `at`; past the text it
    // would read beyond it.
    if (length < 4 || length > text.size() - at) break;
    const std::string_view item = text.substr(at, length);
    const auto kind = static_cast<std::uint8_t>(item[1]);
    const std::size_t n = static_cast<std::uint8_t>(item[3]);
    if ((kind == 0x30 || kind == 0x40) && item[2] == 'P' && n <= length - 4) {
      tags.emplace_back(item.substr(4, n));
    }
    at += length;
  }
  return tags;
}

std::uint32_t TagCarrierId(std::string_view tag) {
  if (tag.size() < 5) return 0xFFFFFFFF;
  std::uint32_t id = 0;
  for (std::size_t i = tag.size() - 5; i <= tag.size() - 2; ++i) {
    id = (id << 8) | static_cast<std::uint8_t>(tag[i]);
  }
  return id;
}

}  // namespace vyr4
