#include "server/services/vyrserver/client_registry.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/server/services/vyrserver/temp_folder.h"

namespace vyr4::vyrsrv {
namespace {

class ClientRegistryTest : public ::testing::Test {
 protected:
  ClientRegistryTest() { registry.Load(folder.path()); }
  std::string File() const { return folder.Read(ClientRegistry::kFileName); }

  test::TempFolder folder;
  std::vector<std::string> logged;
  ClientRegistry registry{[this](const std::string& line) { logged.push_back(line); }};
};

TEST_F(ClientRegistryTest, AnIdBelongsToItsNewestConnection) {
  registry.Register("PC1", 4, "10.0.0.4");
  registry.Register("PC2", 5, "10.0.0.5");
  EXPECT_EQ(registry.text(), "xPC110.0.0.4xPC210.0.0.5");
  registry.Register("PC1", 7, "10.0.0.7");
  EXPECT_EQ(registry.id(4), "");
  EXPECT_EQ(registry.text(), "xPC110.0.0.7xPC210.0.0.5");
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

TEST_F(ClientRegistryTest, TextListsTheFirst500AndTheListStopsAt10000) {
  std::string file;
  for (int i = 0; i < 10010; ++i) file += "id" + std::to_string(i) + "\r\n";
  folder.Write(ClientRegistry::kFileName, file);
  registry.Load(folder.path());
  registry.Register("new1", 1, "h");
  registry.Register("new2", 2, "h");
  EXPECT_EQ(registry.known().size(), 10010u);
  EXPECT_EQ(File(), file);
  EXPECT_EQ(logged.size(), 1u);
  std::string expected;
  for (int i = 0; i < 500; ++i) expected += "xid" + std::to_string(i);
  EXPECT_EQ(registry.text(), expected);
  // The new ids still hold their connections.
  EXPECT_EQ(registry.id(2), "new2");
  // More than 500 listed ids: the 501st is not in the text even when connected.
  registry.Register("id500", 3, "h3");
  EXPECT_EQ(registry.text(), expected);
  registry.Register("id499", 3, "h3");
  EXPECT_EQ(registry.text(), expected + "h3");
}

TEST_F(ClientRegistryTest, TheListSurvivesARestartWithEveryLineOfItsFile) {
  registry.Register("A", 1, "h1");
  registry.Register("B", 2, "h2");
  {
    std::ofstream out(folder.path() / ClientRegistry::kFileName, std::ios::app | std::ios::binary);
    out << "bad;id\r\nA\r\nC\n";
  }
  ClientRegistry again{[](const std::string&) {}};
  again.Load(folder.path());
  EXPECT_EQ(again.text(), "xAxBxAxC") << "lines no client could register are not listed";
  // A new id rewrites the file with every line it held.
  again.Register("D", 3, "h3");
  EXPECT_EQ(File(), "A\r\nB\r\nbad;id\r\nA\r\nC\r\nD\r\n");
  // Before loading, ids are bound but not remembered.
  ClientRegistry unloaded{[](const std::string&) {}};
  unloaded.Register("Z", 1, "h");
  EXPECT_TRUE(unloaded.known().empty());
}

}  // namespace
}  // namespace vyr4::vyrsrv
