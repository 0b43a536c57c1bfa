#include "server/services/vyrserver/client_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/fixtures/no_disk_space.h"
#include "tests/server/services/vyrserver/temp_folder.h"

namespace vyr4::vyrsrv {
namespace {

class ClientRegistryTest : public ::testing::Test {
 protected:
  ClientRegistryTest() { registry.Load(folder.path()); }
  std::string File() const { return folder.Read(ClientRegistry::kFileName); }

  test::TempFolder folder;
  std::vector<std::string> logged;
  std::vector<std::string> told;
  ClientRegistry registry{[this](const std::string& line) { logged.push_back(line); },
                          [this](const std::string& line) { told.push_back(line); }};
};

void Ignore(const std::string&) {}

TEST_F(ClientRegistryTest, AnIdBelongsToItsNewestConnection) {
  registry.Register("PC1", 4, "10.0.0.4");
  registry.Register("PC2", 5, "10.0.0.5");
  EXPECT_EQ(registry.text(), "xPC110.0.0.4xPC210.0.0.5");
  registry.Register("PC1", 7, "10.0.0.7");
  EXPECT_EQ(registry.id(4), "");
  EXPECT_EQ(registry.text(), "xPC110.0.0.7xPC210.0.0.5");
  EXPECT_EQ(File(), "") << "written by the save step, not at once";
  EXPECT_TRUE(registry.Flush());
  EXPECT_EQ(File(), "PC1\r\nPC2\r\n");
  // A connection that the same id left keeps no address in the text.
  registry.Register("PC2", 7, "10.0.0.7");
  EXPECT_EQ(registry.text(), "xPC1xPC210.0.0.7");
}

TEST_F(ClientRegistryTest, BadIdsAreNotRegistered) {
  const std::string bad[] = {"",    std::string(65, 'a'),   "a\r\nb",   "a;b",
                             "a=b", std::string("a\0b", 3), "tab\there"};
  for (const std::string& id : bad) {
    EXPECT_FALSE(ClientRegistry::IsValidId(id)) << id;
    registry.Register(id, 3, "h");
  }
  EXPECT_TRUE(registry.known().empty());
  EXPECT_EQ(registry.id(3), "");
  EXPECT_TRUE(ClientRegistry::IsValidId(std::string(64, 'a')));
  EXPECT_TRUE(ClientRegistry::IsValidId("Station \xE4 1"));
  registry.Register("ok", 1000, "h");  // no such connection
  EXPECT_TRUE(registry.known().empty());
}

// A list longer than the cap keeps its newest ids; a new id beyond the cap drops the oldest id
// no connection holds. The save logs how many went.
TEST_F(ClientRegistryTest, TheListKeepsItsNewestIdsAndDropsTheOldestUnused) {
  std::string file;
  for (int i = 0; i < 4010; ++i) file += "id" + std::to_string(i) + "\r\n";
  folder.Write(ClientRegistry::kFileName, file);
  registry.Load(folder.path());
  EXPECT_EQ(registry.known().size(), 4000u);
  EXPECT_EQ(registry.known().front(), "id10");
  registry.Register("id10", 5, "h5");  // held: it stays
  registry.Register("new1", 1, "h");
  registry.Register("new2", 2, "h");
  EXPECT_EQ(registry.known().size(), 4000u);
  EXPECT_EQ(registry.known()[0], "id10");
  EXPECT_EQ(registry.known()[1], "id13");
  EXPECT_EQ(registry.known().back(), "new2");
  std::string expected = "xid10h5";
  for (int i = 13; i < 512; ++i) expected += "xid" + std::to_string(i);
  EXPECT_EQ(registry.text(), expected) << "the first 500";
  EXPECT_TRUE(registry.Flush());
  EXPECT_EQ(logged, std::vector<std::string>{
                        "Client list full: 12 unused client id(s) dropped, oldest first"});
  const std::string saved = File();
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 4000);
  EXPECT_EQ(saved.find("id11\r\n"), std::string::npos);
  EXPECT_TRUE(saved.ends_with("id4009\r\nnew1\r\nnew2\r\n"));
}

// A full disk: the failure is told once, the list stays in memory, and the first save after
// space returns writes every id.
TEST_F(ClientRegistryTest, AFailedSaveIsToldOnceAndTheNextWritesTheList) {
  {
    test::NoDiskSpace full;
    registry.Register("A", 1, "h1");
    EXPECT_FALSE(registry.Flush());
    registry.Register("B", 2, "h2");
    EXPECT_FALSE(registry.Flush());
    EXPECT_EQ(told.size(), 1u);
    EXPECT_NE(told.front().find("could not be saved"), std::string::npos);
  }
  EXPECT_TRUE(registry.Flush());
  EXPECT_EQ(File(), "A\r\nB\r\n");
  ASSERT_EQ(told.size(), 2u);
  EXPECT_NE(told.back().find("saved again"), std::string::npos);
  EXPECT_EQ(logged.size(), 2u) << "both in the log as well";
}

// A list file larger than any list is not read: it is kept whole in "damaged" and logged.
TEST_F(ClientRegistryTest, AHugeListFileIsKeptAsideUnread) {
  folder.Write(ClientRegistry::kFileName, "x");
  std::filesystem::resize_file(folder.path() / ClientRegistry::kFileName, std::uintmax_t{3} << 30);
  registry.Load(folder.path());
  EXPECT_TRUE(registry.known().empty());
  EXPECT_EQ(std::filesystem::file_size(folder.path() / "damaged" / ClientRegistry::kFileName),
            std::uintmax_t{3} << 30);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("Vyr4ClientList.kvd is larger than 1048576 bytes"), std::string::npos);
  registry.Register("A", 1, "h1");
  EXPECT_TRUE(registry.Flush());
  EXPECT_EQ(File(), "A\r\n");
}

TEST_F(ClientRegistryTest, TheListSurvivesARestartWithEveryLineOfItsFile) {
  registry.Register("A", 1, "h1");
  registry.Register("B", 2, "h2");
  ASSERT_TRUE(registry.Flush());
  {
    std::ofstream out(folder.path() / ClientRegistry::kFileName, std::ios::app | std::ios::binary);
    out << "bad;id\r\nA\r\nC\n";
  }
  ClientRegistry again{Ignore, Ignore};
  again.Load(folder.path());
  EXPECT_EQ(again.text(), "xAxBxAxC") << "lines no client could register are not listed";
  // A new id rewrites the file with every line it held.
  again.Register("D", 3, "h3");
  again.Save();
  ASSERT_TRUE(again.Flush());
  EXPECT_EQ(File(), "A\r\nB\r\nbad;id\r\nA\r\nC\r\nD\r\n");
  // Before loading, ids are bound but not remembered.
  ClientRegistry unloaded{Ignore, Ignore};
  unloaded.Register("Z", 1, "h");
  EXPECT_TRUE(unloaded.known().empty());
}

}  // namespace
}  // namespace vyr4::vyrsrv
