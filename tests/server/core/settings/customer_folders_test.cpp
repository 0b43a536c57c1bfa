/*
 * Tests the customer-folder helpers. One lists the visible subfolders of a data root in name
 * order. One formats a customer entry as a four-digit index plus a name. One decides whether a
 * name is a single folder name that stays under the root.
 */
#include "server/core/settings/customer_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lib/text/convert.h"
#include "tests/server/core/settings/temp_folder.h"

namespace vyr4 {
namespace {

namespace fs = std::filesystem;
using settings_test::TempFolder;

TEST(CustomerFolders, ListsVisibleFoldersInNameOrder) {
  TempFolder root;
  for (const char* name : {"north", "default", ".old", "Alpha", "süd"})
    fs::create_directory(root.path() / name);
  // The hidden ".old" folder and the plain file must not be listed.
  std::ofstream(root.path() / "file.txt") << "x";
  EXPECT_EQ(ListCustomerFolders(root.text()),
            (CustomerNames{u"Alpha", u"default", u"north", u"süd"}));
  // A root that does not exist gives an empty list.
  EXPECT_TRUE(ListCustomerFolders(root.text() + u"missing/").empty());
}

TEST(CustomerFolders, FormatCustomerEntry) {
  const CustomerNames list{u"default", u"north"};
  // An index inside the list gives that entry, padded to four digits. 9999 gives the current name
  // passed last. Any other index, whether past the end or negative, falls back to entry 0.
  const struct {
    int index;
    std::u16string text;
  } cases[] = {
      {0, u"0000default"}, {1, u"0001north"},   {9999, u"9999current"},
      {2, u"0000default"}, {5, u"0000default"}, {-1, u"0000default"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatCustomerEntry(list, c.index, u"current"), c.text) << c.index;
  EXPECT_EQ(FormatCustomerEntry({}, 9999, u"north"), u"9999north");
  // An empty list has no entry 0 to fall back on, so the result is empty.
  EXPECT_EQ(FormatCustomerEntry({}, 0, u"north"), u"");
  // With 10000 entries, 9999 is a real index and wins over the current name; 10000 is out of range
  // and falls back to entry 0.
  const CustomerNames many(10000, u"c");
  EXPECT_EQ(FormatCustomerEntry(many, 9999, u"current"), u"9999c");
  EXPECT_EQ(FormatCustomerEntry(many, 10000, u"current"), u"0000c");
}

TEST(CustomerFolders, SafeNamesStayInsideTheDataRoot) {
  for (const char16_t* name : {u"default", u"north", u"Klinik Süd", u"a.b"})
    EXPECT_TRUE(IsSafeCustomerName(name)) << uni2utf(name);
  // The NUL case is built with an explicit length of 3, so the NUL stays inside the string.
  for (std::u16string name :
       {std::u16string(u""), std::u16string(u"."), std::u16string(u".."),
        std::u16string(u".hidden"), std::u16string(u"../etc"), std::u16string(u"a/b"),
        std::u16string(u"a\\b"), std::u16string(u"a\"b"), std::u16string(u"a\tb"),
        std::u16string(u"a\x7F"), std::u16string(u"a\0b", 3)})
    EXPECT_FALSE(IsSafeCustomerName(name)) << uni2utf(name);
}

}  // namespace
}  // namespace vyr4
