/*
 * Exercises the scheduler protocol without sockets. HandleScheduleCommand parses one text from a
 * connection and either edits the ScheduleStore or queues a request on the ReplyMachine. The
 * machine's Tick sends messages through a callback that records each one with its connection, and
 * refuses while linkUp_ is false. nextMessage ticks until one more message is sent, then feeds
 * "sendok" back from that connection, which lets the machine move on without waiting on the clock.
 */
#include <gtest/gtest.h>

#include "lib/text/convert.h"
#include "scheduler/protocol/end_notice.h"
#include "scheduler/protocol/reply_machine.h"
#include "scheduler/protocol/schedule_command.h"
#include "tests/lib/basic/basic_env.h"

namespace vyr4::scheduler {
namespace {

struct Sent {
  std::string text;
  int connection;
  bool operator==(const Sent&) const = default;
};

// Builds the exact frame expected for schedule n: the number padded to four digits, then the 288
// raw bytes between ";Data=" and ";".
std::string scheduleMessage(int n, const Schedule& bytes) {
  return "SetSchedule=" + padded_decimal(n, 4) +
         ";Data=" + std::string(bytes.begin(), bytes.end()) + ";";
}

class Protocol : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    store_ = std::make_unique<ScheduleStore>(
        dir_, clock_, [this](const std::u16string& l) { log_.push_back(l); });
    replies_ = std::make_unique<ReplyMachine>(*store_, clock_,
                                              [this](std::string_view text, std::uint16_t to) {
                                                // Returning false models a link that does not take
                                                // the message.
                                                if (!linkUp_) return false;
                                                sent_.push_back({std::string(text), to});
                                                return true;
                                              });
  }
  void command(std::string_view text, int connection = 5) {
    HandleScheduleCommand(text, connection, *store_, *replies_,
                          [this](const std::u16string& l) { log_.push_back(l); });
  }
  // Ticks until a message went out (or 3000 ticks); answers it with "sendok" when asked.
  bool nextMessage(bool sendok = true) {
    const std::size_t before = sent_.size();
    // 3000 ticks bound the wait; the clock does not move here, so once a sequence is finished, or
    // a sendok is missing, this gives up and returns false.
    for (int i = 0; i < 3000 && sent_.size() == before; ++i) replies_->Tick();
    if (sent_.size() == before) return false;
    if (sendok) command("sendok", sent_.back().connection);
    return true;
  }

  // A fixed start time that moves only through advanceMs.
  ManualClock clock_{46000.0, 1};
  std::vector<std::u16string> log_;
  std::unique_ptr<ScheduleStore> store_;
  std::unique_ptr<ReplyMachine> replies_;
  std::vector<Sent> sent_;
  bool linkUp_ = true;
};

TEST_F(Protocol, ARequestGetsHolidaysAndEverySchedule) {
  store_->recurring().append("25.12");
  // A code-page byte string is stored and later sent back byte for byte.
  store_->recurring().append("\xE9t\xE9");
  store_->schedule(7)[0] = ';';
  store_->schedule(7)[287] = 0xFF;
  command("ScheduleReq=1;", 12);
  // Runs the sequence to its end; after the last message nothing more is sent, and nextMessage
  // returns false.
  while (nextMessage()) {
  }
  ASSERT_EQ(sent_.size(), 3u + 512u);
  EXPECT_EQ(sent_[0], (Sent{"ClearRepHoliday=1;", 12}));
  EXPECT_EQ(sent_[1], (Sent{"SetRepHoliday=25.12;SetRepHoliday=\xE9t\xE9;", 12}));
  EXPECT_EQ(sent_[2], (Sent{"ClearVarHoliday=1;", 12}));
  for (int n = 0; n < 512; ++n)
    EXPECT_EQ(sent_[3 + n], (Sent{scheduleMessage(n, store_->schedule(n)), 12}));
  // Step 0 means no sequence is running for this connection.
  EXPECT_EQ(replies_->step(12), 0);
}

TEST_F(Protocol, TwoRequestersAreServedInTurnWithOneMessageInFlight) {
  store_->variable().append("24.12.2025");
  command("ScheduleReq=1;", 3);
  // Messages alternate between the two requesters, so both pass through the same steps in
  // lockstep; with no recurring lines, SetRepHoliday is skipped and the variable lines follow the
  // clears.
  command("ScheduleReq=1;", 900);
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(nextMessage());
  const std::vector<Sent> expected = {
      {"ClearRepHoliday=1;", 3},        {"ClearRepHoliday=1;", 900},
      {"ClearVarHoliday=1;", 3},        {"ClearVarHoliday=1;", 900},
      {"SetVarHoliday=24.12.2025;", 3}, {"SetVarHoliday=24.12.2025;", 900},
      {scheduleMessage(0, {}), 3},      {scheduleMessage(0, {}), 900}};
  EXPECT_EQ(sent_, expected);
}

TEST_F(Protocol, WithoutSendokTheNextMessageWaitsMoreThanOneSecond) {
  command("ScheduleReq=1;", 4);
  ASSERT_TRUE(nextMessage(false));
  // Without sendok the next message waits on the clock: 1000 ms is not enough, 1001 ms is.
  for (int i = 0; i < 100; ++i) replies_->Tick();
  clock_.advanceMs(1000);
  for (int i = 0; i < 100; ++i) replies_->Tick();
  EXPECT_EQ(sent_.size(), 1u);
  clock_.advanceMs(1);
  ASSERT_TRUE(nextMessage(false));
  EXPECT_EQ(sent_.back().text, "ClearVarHoliday=1;");  // no recurring lines, no message
}

TEST_F(Protocol, AReplyTheLinkRefusesStaysPendingAndConnectionZeroIsNeverServed) {
  // Connection 0 is accepted as a command but never served.
  command("ScheduleReq=1;", 0);
  command("ScheduleReq=1;", 6);
  linkUp_ = false;
  for (int i = 0; i < 50; ++i) replies_->Tick();
  // The refused send leaves connection 6 pending at step 2; once the link takes messages, the
  // first one out is still ClearRepHoliday.
  EXPECT_TRUE(replies_->pending(6));
  EXPECT_EQ(replies_->step(6), 2);
  linkUp_ = true;
  ASSERT_TRUE(nextMessage());
  EXPECT_EQ(sent_.front(), (Sent{"ClearRepHoliday=1;", 6}));
  while (nextMessage()) {
  }
  for (const Sent& s : sent_) EXPECT_EQ(s.connection, 6);
}

// The hub tells every requester that its host is missing when the link goes, and they ask
// again: a lost link ends every sequence, the message in flight with it.
TEST_F(Protocol, ALostLinkEndsEverySequence) {
  command("ScheduleReq=1;", 3);
  command("ScheduleReq=1;", 8);
  ASSERT_TRUE(nextMessage(false));
  // ForgetRequesters ends every sequence, including the one whose message is awaiting sendok, so
  // nothing more goes to 3 or 8.
  replies_->ForgetRequesters();
  for (int i = 0; i < 50; ++i) replies_->Tick();
  EXPECT_EQ(sent_.size(), 1u);
  EXPECT_FALSE(replies_->pending(8));
  EXPECT_EQ(replies_->step(8), 0);
  command("ScheduleReq=1;", 8);  // asked again on the new link
  ASSERT_TRUE(nextMessage());
  EXPECT_EQ(sent_.back(), (Sent{"ClearRepHoliday=1;", 8}));
  while (nextMessage()) {
  }
  for (std::size_t i = 1; i < sent_.size(); ++i) EXPECT_EQ(sent_[i].connection, 8);
}

// The hub tells the host that a requester's connection has ended (end notice): its sequence
// ends at once, while the others go on; a new request of that number starts afresh.
TEST_F(Protocol, AnEndedRequestersSequenceEndsAtOnce) {
  // Builds a hub message from the given fields; datalen always matches the data.
  const auto notice = [](std::uint16_t conid, std::uint8_t cltyp, std::uint8_t msgtype = 4,
                         std::string data = {}) {
    vyr4csdatamsg m;
    m.conid = conid;
    m.msgtype = msgtype;
    m.cltyp = cltyp;
    m.datalen = static_cast<std::uint16_t>(data.size());
    m.data = std::move(data);
    return m;
  };
  struct Case {
    const char* name;
    vyr4csdatamsg msg;
    int ended;
  };
  // Here only a type 4 message with no data, connection 3 or 999 and client type 157 counts as an
  // end notice for client type 29; each variation of these fields yields 0.
  const Case cases[] = {
      {"the end of number 3", notice(3, 157), 3},
      {"number 999", notice(999, 157), 999},
      {"number 0 is no end", notice(0, 157), 0},
      {"number 1000", notice(1000, 157), 0},
      {"another host's kind", notice(3, 156), 0},
      {"the client type without the host bit", notice(3, 29), 0},
      {"with data", notice(3, 157, 4, "x"), 0},
      {"a text", notice(3, 157, 3), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EndedRequester(c.msg, 29), c.ended);
  }

  command("ScheduleReq=1;", 3);
  command("ScheduleReq=1;", 8);
  ASSERT_TRUE(nextMessage());
  ASSERT_TRUE(nextMessage());
  // Ending 0 or 1000 does nothing, matching the numbers EndedRequester refuses.
  replies_->End(3);
  replies_->End(0);     // ignored
  replies_->End(1000);  // ignored
  EXPECT_EQ(replies_->step(3), 0);
  EXPECT_FALSE(replies_->pending(3));
  while (nextMessage()) {
  }
  // One message for connection 3, its ClearRepHoliday sent before End, plus 2 + 512 for connection
  // 8: both clears and every schedule.
  EXPECT_EQ(sent_.size(), 1u + 2u + 512u) << "number 3 its first message, number 8 all";
  for (std::size_t i = 2; i < sent_.size(); ++i) EXPECT_EQ(sent_[i].connection, 8);
  command("ScheduleReq=1;", 3);
  ASSERT_TRUE(nextMessage());
  EXPECT_EQ(sent_.back(), (Sent{"ClearRepHoliday=1;", 3}));
}

TEST_F(Protocol, ListRowsLeaveTheEndingPairCurrent) {
  store_->variable().append("01.01.2020");
  // Several commands can share one text, each ending with ';'.
  command("SetRepHoliday=25.12;SetRepHoliday=26.12;ClearVarHoliday=1;");
  EXPECT_EQ(store_->recurring().lines(), (std::vector<std::string>{"25.12", "26.12"}));
  EXPECT_EQ(store_->variable().size(), 0u);
  // The empty SetVarHoliday is refused and the text after it is not applied, so only the first
  // date is kept.
  command("SetVarHoliday=24.12.2025;SetVarHoliday=;SetVarHoliday=31.12.2025;");
  EXPECT_EQ(store_->variable().lines(), std::vector<std::string>{"24.12.2025"});
  command("ClearRepHoliday=1;");
  EXPECT_EQ(store_->recurring().size(), 0u);
  // Values other than 1 do nothing: the list stays empty and ScheduleReq=2 starts no sequence.
  command("ClearRepHoliday=0;");
  command("ScheduleReq=2;");
  EXPECT_EQ(replies_->step(5), 0);
}

TEST_F(Protocol, RefusedFormsChangeNothing) {
  const std::string data(288, '\x11');
  store_->schedule(7)[0] = 0x42;
  const Schedule before = store_->schedule(7);
  // Each refused form is logged once and changes neither schedule 7 nor the recurring list. The
  // number must be exactly four digits below 512 and the data exactly 288 bytes after "Data=". A
  // holiday may have at most 32 bytes and no control characters.
  const std::vector<std::string> refused = {
      "SetSchedule=007;Data=" + data + ";",    // three digits would shift the data
      "SetSchedule=00007;Data=" + data + ";",  // five likewise
      "SetSchedule=0007;Data=" + data.substr(0, 287), "SetSchedule=0512;Data=" + data + ";",
      "SetSchedule=-007;Data=" + data + ";",          "SetSchedule=0007;Date=" + data + ";",
      "SetRepHoliday=" + std::string(33, '1') + ";",  "SetRepHoliday=25\r\n12;",
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text.substr(0, 24));
    const std::size_t lines = log_.size();
    command(text);
    EXPECT_EQ(store_->schedule(7), before);
    EXPECT_EQ(store_->recurring().size(), 0u);
    EXPECT_EQ(log_.size(), lines + 1);
  }
  // Connection 1000 is out of range, so even a valid edit from it is ignored.
  command("SetSchedule=0007;Data=" + data + ";", 1000);
  EXPECT_EQ(store_->schedule(7), before);
}

TEST_F(Protocol, AnEditChangesMemoryAndTheFileOnlyOnSave) {
  std::string data(288, '\0');
  data[124] = 0x02;
  data[5] = ';';
  command("SetSchedule=0007;Data=" + data + ";");
  EXPECT_EQ(store_->schedule(7)[124], 0x02);
  EXPECT_EQ(store_->schedule(7)[5], ';');
  EXPECT_FALSE(std::filesystem::exists(dir_ / kScheduleFile));
  command("SaveSchedule=1;");
  // In-memory bytes, including ';', are taken verbatim and reach the file only here, under the key
  // "sched7=".
  EXPECT_NE(read(dir_ / kScheduleFile).find("sched7="), std::string::npos);
}

}  // namespace
}  // namespace vyr4::scheduler
