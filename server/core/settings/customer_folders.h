// Customer folders: one folder per customer, named after it, in the data root.
// Thread: pure functions, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vyr4 {

using CustomerNames = std::vector<std::u16string>;

// The longest folder name the file system takes, in bytes of its UTF-8 form.
inline constexpr std::size_t kMaxCustomerNameBytes = 255;

// A name that stays one plain folder inside the data root: not empty, not beginning with "."
// (hidden folders are never listed, "." and ".." never reached), no path separator, no
// quote (the folder ends up quoted on host command lines), no control character, at most
// kMaxCustomerNameBytes long. Customer names come from settings clients and from the settings
// files.
bool IsSafeCustomerName(std::u16string_view name);

// Names of the folders in `root` that do not begin with ".", sorted without regard to the case
// of ASCII letters (ties in code-unit order) so that indexes stay stable between listings.
// An unreadable root gives an empty list.
CustomerNames ListCustomerFolders(const std::u16string& root);

// "0002" followed by entry 2 for an index inside the list; "9999" followed by `current`
// for index 9999 while the list has fewer than 10,000 entries; the formatted entry 0 for
// any other index (empty text when the list is empty).
std::u16string FormatCustomerEntry(const CustomerNames& list, int index,
                                   const std::u16string& current);

}  // namespace vyr4
