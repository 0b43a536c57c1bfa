// Carrier tags: the items of a transport block's text that carry one, and the carrier number
// a tag names.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vyr4 {

// The tags among the items of a block text. Each item begins with its length byte L (the
// whole item); the text ends at L = 0, at L < 4 and at an item longer than the bytes left. A
// tag item has byte 1 0x30 or 0x40, byte 2 'P' and byte 3 n <= L - 4; its tag is the n bytes
// from item byte 4 on.
std::vector<std::string> blockTags(std::string_view text);

// The four bytes before a tag's last byte, most significant first; 0xFFFFFFFF for a tag of
// fewer than five bytes.
std::uint32_t TagCarrierId(std::string_view tag);

}  // namespace vyr4
