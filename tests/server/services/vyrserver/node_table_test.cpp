/*
 * Tests NodeTable against the OperatorForwarders fake. UpdateNodeStates reads each node's CC and
 * the frame rates of its lines. SetStatus makes a node due, and NextRefresh gives one refresh line
 * for each due node that has a CC, once per pass. BuildZoneLists builds the zone and master lists
 * from the node flags.
 */
#include "server/services/vyrserver/node_table.h"

#include <gtest/gtest.h>

#include "tests/server/services/vyrserver/operator_forwarders.h"

namespace vyr4::vyrsrv {
namespace {

using Lines = std::vector<std::string>;

class NodeTableTest : public ::testing::Test {
 protected:
  // Every refresh line of one pass of the node cursor.
  Lines Pass() {
    Lines lines;
    while (auto line = table.NextRefresh(gateway)) lines.push_back(*line);
    return lines;
  }
  test::OperatorForwarders gateway;
  NodeTable table;
};

TEST_F(NodeTableTest, RefreshLinesOfNodesWithACCOncePerUpdate) {
  gateway.ccOfNode[0] = 3;  // node 0 is never refreshed
  gateway.ccOfNode[5] = 3;
  gateway.ccOfNode[6] = 3;
  gateway.ccOfNode[200] = 0xAB;
  gateway.rates[3] = {120, -2};
  gateway.rates[0xAB] = {0x1234, 7};
  // Here nothing is returned; the links-down test gets -2.
  EXPECT_FALSE(table.UpdateNodeStates(gateway).has_value());
  // Read again only when the CC differs from the one read last: node 0's, then node 200's.
  EXPECT_EQ(gateway.rateReads, 4);
  table.SetStatus(6, 0x00000104);
  // Each line holds the node and the CC as two hex digits, then both rates and the status as eight
  // hex digits. A rate of -2 shows as FFFFFFFE, and a node without a status shows FFFFFFFF. Node
  // 200 is C8.
  EXPECT_EQ(Pass(),
            (Lines{"refresh=050300000078FFFFFFFEFFFFFFFF;", "refresh=060300000078FFFFFFFE00000104;",
                   "refresh=C8AB0000123400000007FFFFFFFF;"}));
  // Every node was refreshed once, so a second pass has no lines.
  EXPECT_EQ(Pass(), Lines{});
}

TEST_F(NodeTableTest, StatusChangesMakeOnlyThatNodeDue) {
  gateway.ccOfNode[9] = 4;
  gateway.rates[4] = {10, 10};
  table.UpdateNodeStates(gateway);
  Pass();
  table.SetStatus(9, 0x11);
  table.SetStatus(8, 0x11);  // no CC: due, but no line
  EXPECT_EQ(Pass(), Lines{"refresh=09040000000A0000000A00000011;"});
  // Setting the same status again does not make the node due.
  table.SetStatus(9, 0x11);
  EXPECT_EQ(Pass(), Lines{});
}

TEST_F(NodeTableTest, BothLinksDownClearTheStatusAndShowTheRate) {
  gateway.ccOfNode[1] = 2;
  gateway.ccOfNode[2] = 3;
  gateway.rates[2] = {-1, -1};
  gateway.rates[3] = {-2, 50};
  table.SetStatus(1, 4);
  table.SetStatus(2, 4);
  // cc 2 has both rates at -1, so node 1 loses its status; node 2 keeps status 4 and shows the
  // rates -2 and 50.
  EXPECT_EQ(table.UpdateNodeStates(gateway), -2);
  EXPECT_EQ(table.status(1), NodeTable::kNoStatus);
  EXPECT_EQ(table.status(2), 4u);
  EXPECT_EQ(Pass(), (Lines{"refresh=0102FFFFFFFFFFFFFFFFFFFFFFFF;",
                           "refresh=0203FFFFFFFE0000003200000004;"}));
}

TEST_F(NodeTableTest, ZoneListsCarryRawNodeBytesAndGoWhenChanged) {
  gateway.flags[59] = 1;
  gateway.flags[61] = 3;
  gateway.flags[255] = 2;
  // Flag 1 puts a node in the zone list and flag 2 puts it in the master list, and flag 3 puts it
  // in both. The node numbers go in as raw bytes: node 59 is ';' and node 61 is '='.
  NodeTable::ZoneLists lists = table.BuildZoneLists(gateway, false);
  EXPECT_TRUE(lists.send);
  EXPECT_EQ(lists.zones, "zonelist=;=;");
  EXPECT_EQ(lists.masters, "cm__list==\xFF;");
  // Unchanged lists are not sent unless the second argument forces them.
  EXPECT_FALSE(table.BuildZoneLists(gateway, false).send);
  EXPECT_TRUE(table.BuildZoneLists(gateway, true).send);
  gateway.flags[61] = 1;
  lists = table.BuildZoneLists(gateway, false);
  EXPECT_TRUE(lists.send);
  EXPECT_EQ(lists.masters, "cm__list=\xFF;");
}

}  // namespace
}  // namespace vyr4::vyrsrv
