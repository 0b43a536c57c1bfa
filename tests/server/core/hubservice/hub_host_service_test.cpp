/*
 * Drives a HubHostService subclass one step at a time, using a manual clock, a fake link to the
 * local hub and a captured log, and checks several behaviours: the link life cycle, sending one
 * item at a time, where connection ends fall among frames, and the statistic slots. The fixture
 * builds QueueService from testConfig and from deps whose settings lambda reads the fixture's
 * port. InitAndOpen calls Init and then runs the reconnect it posts, which is what opens the link.
 * Tests then move the clock, call Turn, and drive the fake link (Up, Refuse, PeerClose, SendOk,
 * Deliver) so the service's hooks run on the test thread. The last test instead runs the service's
 * own thread and waits for it under a deadline.
 */
#include "server/core/hubservice/hub_host_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <thread>

#include "tests/fixtures/fake_connection_ends.h"
#include "tests/fixtures/fake_service_link.h"
#include "tests/fixtures/hang_deadline.h"

namespace vyr4::test {
namespace {

// Client type of the service under test. A SendOk for this type releases the item in flight, while
// a SendOk for any other type reaches OnFrame as an ordinary frame.
constexpr std::uint8_t kKind = 22;

HubServiceConfig testConfig() {
  HubServiceConfig config;
  config.name = "TestSrv";
  config.clientType = kKind;
  // The reconnect tests step over this period: 4100 ms after a refusal opens nothing, but 4101 ms
  // does.
  config.reconnectPeriod = std::chrono::milliseconds(4100);
  config.subscription = std::string("\x9B\x47", 2);
  config.dropUnidentified = true;
  // These texts are the exact log lines the tests compare, so changing one means changing those
  // expectations.
  config.connectedLine = u"Test Connection Available";
  config.disconnectedLine = u"Test Disconnected";
  config.errorPrefix = u"Test Connection-Error: ";
  config.sendFailureLine = u"Test SendMa Failure!";
  // Slot numbers 10 through 26 in order. The tests read statistics only inside that range; 99 and
  // 300 lie outside it and read 0.
  config.slots =
      HubServiceSlots{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
  return config;
}

// A service that sends the texts of its queue, one per item, and records what reaches it.
class QueueService final : public HubHostService {
 public:
  QueueService(HubServiceConfig config, HubServiceDeps deps)
      : HubHostService(std::move(config), std::move(deps)) {}
  // Stops the thread here because the base destructor runs only after these members are destroyed,
  // and the hooks touch them.
  ~QueueService() override { StopThread(); }

  // Consumed front first by SendNext. The item "throw" makes the send step raise an exception.
  std::deque<std::string> items;
  // Receives data frames and end notices in the order they reach the service, so a test can check
  // where an end falls between two frames.
  std::vector<std::string> frames;
  // Atomics because the thread test reads them while the service thread writes them.
  std::atomic<int> throwInTurn{0};
  std::atomic<int> restarts{0};
  std::atomic<int> turns{0};
  std::vector<bool> beforeTurnUnlocked;
  int inits = 0;
  // The port taken from the settings copy at the last Init, not a port passed to Init.
  std::int32_t lastPort = 0;

 protected:
  std::int32_t OnInit(const OvanoProperties& props) override {
    ++inits;
    lastPort = props.vyr4port;
    // Init hands this value back, so every Init in the tests expects 7.
    return 7;
  }
  void OnRestart() override { ++restarts; }
  // Whether another thread can take the service's lock while this hook runs.
  void BeforeTurn() override {
    // The promise is shared so the detached thread still owns it if it finishes after the wait has
    // given up. If the service held its lock during this hook, the wait would time out and record
    // false instead of hanging.
    auto taken = std::make_shared<std::promise<void>>();
    std::future<void> ready = taken->get_future();
    std::thread([this, taken] {
      auto guard = lockService();
      taken->set_value();
    }).detach();
    beforeTurnUnlocked.push_back(ready.wait_for(kHangDeadline) == std::future_status::ready);
  }
  void OnTurn() override {
    ++turns;
    // Decrements before throwing, so a count of n makes exactly n turns throw.
    if (throwInTurn > 0) {
      --throwInTurn;
      throw std::runtime_error("boom");
    }
  }
  bool SendNext() override {
    // Returning false tells the loop there is nothing to send this turn.
    if (items.empty()) return false;
    std::string item = items.front();
    items.pop_front();
    if (item == "throw") throw std::runtime_error("bad item");
    return SendFrame(component().dataout(item));
  }
  void OnFrame(const vyr4csdatamsg& frame) override { frames.push_back(frame.data); }
  // The address part is empty for ends counted while the link was down, as the ends tests show.
  void OnConnectionEnded(int connection, const std::string& address) override {
    frames.push_back("end " + std::to_string(connection) + " " + address);
  }
};

class HubHostServiceTest : public ::testing::Test {
 protected:
  HubHostServiceTest() { Make(testConfig()); }

  // Resets the old service first, so its thread and link are gone before deps change. A test can
  // set deps.ends and call Make again to rebuild the service with it.
  void Make(HubServiceConfig config) {
    service.reset();
    // Reads port on every call, so a test that changes port before the next Init sees the new
    // value used.
    deps.settings = [this] {
      OvanoProperties p;
      p.vyr4port = port;
      return p;
    };
    deps.clock = &clock;
    // The link pointer is filled in through the factory; the tests use it only after Init.
    deps.link = FakeServiceLink::Factory(&link);
    deps.log = [this](const std::u16string& line) { log.push_back(line); };
    service = std::make_unique<QueueService>(std::move(config), deps);
  }

  // Init and the reconnect it posts.
  void InitAndOpen() {
    EXPECT_EQ(service->Init(), 7);
    // Init only posts the reconnect; running the posted task on the test thread is what opens the
    // link.
    service->RunPosted();
  }
  void Advance(std::uint32_t ms) { clock.advanceMs(ms); }
  // Texts of the type-3 frames sent so far.
  std::vector<std::string> SentTexts() const {
    std::vector<std::string> texts;
    for (const auto& frame : link->sent)
      if (frame.msgtype == hubmsg::kText) texts.push_back(frame.data);
    return texts;
  }
  // Counts the sent frames of one message type.
  int Count(std::uint8_t msgtype) const {
    int n = 0;
    for (const auto& frame : link->sent) n += frame.msgtype == msgtype;
    return n;
  }

  ManualClock clock{0.0, 1000};
  // The settings port, expected in the first open.
  std::int32_t port = 4711;
  HubServiceDeps deps;
  FakeServiceLink* link = nullptr;
  std::vector<std::u16string> log;
  std::unique_ptr<QueueService> service;
};

TEST_F(HubHostServiceTest, InitTakesFreshSettingsAndOpensTheLinkToTheLocalHub) {
  EXPECT_FALSE(service->active());
  InitAndOpen();
  EXPECT_TRUE(service->active());
  EXPECT_EQ(service->inits, 1);
  ASSERT_EQ(link->opens.size(), 1u);
  EXPECT_EQ(link->opens[0], (std::pair<std::string, std::uint16_t>{"127.0.0.1", 4711}));
  EXPECT_EQ(service->component().ClTyp, kKind);
  EXPECT_TRUE(service->component().IsServer);
}

// Each of the two turns runs BeforeTurn once, and another thread can take the lock during it.
TEST_F(HubHostServiceTest, BeforeTurnRunsAheadOfEveryTurnWithoutTheServiceLock) {
  InitAndOpen();
  service->Turn();
  service->Turn();
  EXPECT_EQ(service->beforeTurnUnlocked, (std::vector<bool>{true, true}));
  EXPECT_EQ(service->turns, 2);
}

TEST_F(HubHostServiceTest, ReconnectsAfterItsPeriodOnlyWhileTheLinkIsDown) {
  InitAndOpen();
  // The refusal happens at time 0, so the reconnect period is counted from there.
  link->Refuse();
  EXPECT_EQ(log.back(), u"Test Connection-Error: 111 Connection refused");
  // Exactly one period has passed, which is not yet enough; one more millisecond is.
  Advance(4100);
  service->Turn();
  EXPECT_EQ(link->opens.size(), 1u);
  Advance(1);
  service->Turn();
  EXPECT_EQ(link->opens.size(), 2u);
  link->Up();
  Advance(5000);
  service->Turn();
  EXPECT_EQ(link->opens.size(), 2u) << "an open link is left alone";
}

TEST_F(HubHostServiceTest, InitWithANewPortWhileRunningDropsTheLinkAndOpensTheNewPort) {
  InitAndOpen();
  link->Up();
  port = 4712;
  // The second Init reads the changed port, drops the up link (Connected 0, disconnected line
  // logged) and opens the new port.
  InitAndOpen();
  EXPECT_EQ(service->lastPort, 4712);
  EXPECT_EQ(service->component().Connected(), 0);
  EXPECT_EQ(log.back(), u"Test Disconnected");
  ASSERT_EQ(link->opens.size(), 2u);
  EXPECT_EQ(link->opens[1].second, 4712);
}

TEST_F(HubHostServiceTest, InitWithAGivenPortUsesItInPlaceOfTheSettingsPort) {
  // The given port 5000 reaches only the link; OnInit still sees the settings port.
  EXPECT_EQ(service->Init(5000), 7);
  service->RunPosted();
  EXPECT_EQ(service->lastPort, 4711) << "the settings copy itself is not changed";
  ASSERT_EQ(link->opens.size(), 1u);
  EXPECT_EQ(link->opens[0].second, 5000);
  // A given port of 0 opens no link, even though the settings hold 4711.
  EXPECT_EQ(service->Init(0), 7);
  service->RunPosted();
  EXPECT_EQ(link->opens.size(), 1u) << "no port, no link";
}

TEST_F(HubHostServiceTest, SubscribesOncePerIdentification) {
  InitAndOpen();
  link->Up();
  EXPECT_EQ(log.back(), u"Test Connection Available");
  ASSERT_EQ(Count(hubmsg::kSubscribe), 1);
  EXPECT_EQ(link->sent.back().data, std::string("\x9B\x47", 2));
  // The subscription goes out with the high bit set on the client type.
  EXPECT_EQ(link->sent.back().cltyp, kKind | 0x80);
  service->Turn();
  service->Turn();
  EXPECT_EQ(Count(hubmsg::kSubscribe), 1);
  link->PeerClose();
  // After the peer closes, 4101 ms passes and the next turn reopens the link; identifying again
  // subscribes again, giving two of each frame type.
  Advance(4101);
  service->Turn();
  link->Up();
  EXPECT_EQ(Count(hubmsg::kSubscribe), 2);
  EXPECT_EQ(Count(hubmsg::kIdentify), 2);
}

TEST_F(HubHostServiceTest, OneItemInFlightReleasedBySendOkAtOnceOrByTheTimeOut) {
  InitAndOpen();
  link->Up();
  service->items = {"a", "b", "c", "d"};
  // Only a is sent; b through d wait until a is acknowledged or times out.
  service->Turn();
  EXPECT_EQ(SentTexts(), std::vector<std::string>{"a"});
  Advance(1000);
  // 1000 ms after a was sent is not yet a time-out.
  service->Turn();
  EXPECT_EQ(SentTexts().size(), 1u) << "waits up to the time-out";
  link->SendOk(kKind);
  EXPECT_EQ(SentTexts(), (std::vector<std::string>{"a", "b"}))
      << "the acknowledgement sends the next item at once";
  // Slot 17 holds the wait from sending a at 0 to its SendOk at 1000 ms.
  EXPECT_EQ(service->TakeStatistic(17), 1000);
  // b was sent at 1000 ms, so at 2001 ms it has waited 1001 ms and times out, which releases c.
  Advance(1001);
  service->Turn();
  EXPECT_EQ(SentTexts(), (std::vector<std::string>{"a", "b", "c"}));
  // Slot 22 reads 1 for the time-out of b; slot 23 reads 3, matching the three texts sent.
  EXPECT_EQ(service->TakeStatistic(22), 1);
  EXPECT_EQ(service->TakeStatistic(23), 3);
  EXPECT_TRUE(service->frames.empty()) << "sendok is not handed on";
  link->DeliverFrame(12, hubmsg::kText, kKind, "hello");
  EXPECT_EQ(service->frames, std::vector<std::string>{"hello"});
}

TEST_F(HubHostServiceTest, EveryItemSentShowsTheTimeOutCountAgainAfterTheReaderClearedIt) {
  InitAndOpen();
  link->Up();
  service->items = {"a", "b", "c"};
  // a times out after 1001 ms, which sends b. The reader then takes slot 22.
  service->Turn();
  Advance(1001);
  service->Turn();
  EXPECT_EQ(service->TakeStatistic(22), 1);
  link->SendOk(kKind);
  EXPECT_EQ(SentTexts(), (std::vector<std::string>{"a", "b", "c"}));
  // The SendOk for b sends c, and that send writes the run's time-out count into slot 22 again.
  EXPECT_EQ(service->TakeStatistic(22), 1) << "the count of this run, not of the last second";
}

TEST_F(HubHostServiceTest, SendOkOfAnotherKindIsAnOrdinaryFrame) {
  InitAndOpen();
  link->Up();
  service->items = {"a", "b"};
  service->Turn();
  // The wrong type leaves a in flight, and the frame reaches OnFrame carrying the text "sendok".
  link->SendOk(kKind + 1);
  EXPECT_EQ(SentTexts().size(), 1u);
  EXPECT_EQ(service->frames, std::vector<std::string>{"sendok"});
}

TEST_F(HubHostServiceTest, NothingIsTakenWhileTheLinkIsNotIdentified) {
  InitAndOpen();
  service->items = {"a"};
  service->Turn();
  // Accepted but not yet identified: the queue is left untouched.
  link->Accept();
  service->Turn();
  EXPECT_EQ(service->items.size(), 1u);
  link->AskIdentify();
  service->Turn();
  EXPECT_TRUE(service->items.empty());
  EXPECT_EQ(SentTexts(), std::vector<std::string>{"a"});
}

// The unidentified link gets the same 1000 ms limit as an item in flight: at 1000 ms it is kept,
// at 1001 ms it is closed.
TEST_F(HubHostServiceTest, ALinkLeftUnidentifiedIsDroppedAfterThePacerTimeOut) {
  InitAndOpen();
  link->Accept();
  service->Turn();
  Advance(1000);
  service->Turn();
  EXPECT_EQ(link->closes, 0);
  Advance(1);
  service->Turn();
  EXPECT_EQ(link->closes, 1);
  // Running the posted task completes the drop, so the component no longer counts as connected.
  service->RunPosted();
  EXPECT_EQ(service->component().Connected(), 0);
}

// The lost link releases a, so after the reconnect b goes out without waiting for a time-out, and
// slot 22 stays 0.
TEST_F(HubHostServiceTest, ALostLinkReleasesTheItemInFlight) {
  InitAndOpen();
  link->Up();
  service->items = {"a", "b"};
  service->Turn();
  link->PeerClose();
  Advance(4101);
  service->Turn();
  link->Up();
  service->Turn();
  EXPECT_EQ(SentTexts(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(service->TakeStatistic(22), 0) << "not counted as a time-out";
}

TEST_F(HubHostServiceTest, AFailedSendStepIsLoggedAndDropsTheLink) {
  InitAndOpen();
  link->Up();
  service->items = {"throw", "b"};
  // The exception from the first item is caught in the send step, which logs the failure line and
  // closes the link once.
  service->Turn();
  EXPECT_EQ(log.back(), u"Test SendMa Failure!");
  EXPECT_EQ(link->closes, 1);
  link->refuseSend = false;
}

// Connection 5's last frame, its end and the next holder's first frame arrive in one chunk.
TEST_F(HubHostServiceTest, AnEndReachesTheServiceBetweenTheFramesItSeparates) {
  FakeConnectionEnds ends;
  deps.ends = &ends;
  // Rebuilt so that the service is constructed with the ends fake.
  Make(testConfig());
  InitAndOpen();
  link->Up();
  // Attaching registers the link's local port with the ends fake.
  EXPECT_EQ(ends.ports, std::vector<std::uint16_t>{FakeServiceLink::kLocalPort});
  const auto frame = [](const std::string& text) {
    return hub_frame(HubSender{kKind, false, 5}, hubmsg::kText, text);
  };
  // datainbytes is the input read so far. Adding the length of "old" places end 5 exactly at the
  // border between the two frames.
  const std::uint64_t at = service->component().datainbytes();
  ends.End(5, at + frame("old").size());
  link->Deliver(frame("old") + frame("new"));
  EXPECT_EQ(service->frames, (std::vector<std::string>{"old", "end 5 10.0.0.5", "new"}));
  // What the service sends from now on is meant for the new connection.
  const std::uint64_t sent = link->SentBytes();
  // sent is the send count when end 5 was passed on. At that count the send is not meant for the
  // earlier holder; one byte less, it is.
  EXPECT_FALSE(ends.channel->MeantForEarlier(5, 1, sent));
  EXPECT_TRUE(ends.channel->MeantForEarlier(5, 1, sent - 1));

  // An end behind everything read is passed on in the next turn.
  service->frames.clear();
  // An end at the current read offset has no frame left to wait for, so the next turn passes it
  // on.
  ends.End(6, service->component().datainbytes());
  service->Turn();
  EXPECT_EQ(service->frames, std::vector<std::string>{"end 6 10.0.0.6"});
  // When the link goes, what waits is passed on; what ends meanwhile, at the next attach.
  ends.End(7, service->component().datainbytes() + 100);
  link->PeerClose();
  ++ends.counts[8];
  Advance(4101);
  service->Turn();
  link->Up();
  EXPECT_EQ(service->frames,
            (std::vector<std::string>{"end 6 10.0.0.6", "end 7 10.0.0.7", "end 8 "}));
}

TEST_F(HubHostServiceTest, AServiceThatMissedEndsDropsItsLinkAndCatchesUpWhenItIsBack) {
  FakeConnectionEnds ends;
  deps.ends = &ends;
  Make(testConfig());
  InitAndOpen();
  link->Up();
  const std::uint64_t far = service->component().datainbytes() + 1000;
  // One end more than kMaxWaiting, all beyond the data read so far, overflows the waiting list.
  for (std::size_t i = 0; i <= EndChannel::kMaxWaiting; ++i) ends.End(9, far);
  service->Turn();
  EXPECT_EQ(link->closes, 1);
  EXPECT_EQ(log.back(), u"TestSrv missed connection ends: link dropped");
  EXPECT_EQ(service->frames.size(), EndChannel::kMaxWaiting) << "those it had, passed on";
  service->frames.clear();
  // Completes the drop before the reconnect period starts; the reconnect that follows reports the
  // missed end 9 with an empty address.
  service->RunPosted();
  Advance(4101);
  service->Turn();
  link->Up();
  EXPECT_EQ(service->frames, std::vector<std::string>{"end 9 "}) << "the ends it missed";
}

TEST_F(HubHostServiceTest, ARefusedSendDropsTheLink) {
  InitAndOpen();
  link->Up();
  // A refused send makes SendFrame fail, and the failure closes the link.
  link->refuseSend = true;
  service->items = {"a"};
  service->Turn();
  EXPECT_EQ(link->closes, 1);
}

TEST_F(HubHostServiceTest, TurnStatisticsComeFromTheLoopsOwnSums) {
  InitAndOpen();
  // Turns at 0, 10 and 30 ms give gaps of 10 and 20. Slot 14 gets their sum 30, slot 15 their
  // count 2, and slot 16 the mean 15 ms times 1000.
  service->Turn();
  Advance(10);
  service->Turn();
  Advance(20);
  service->Turn();
  EXPECT_EQ(service->TakeStatistic(10), 20);
  EXPECT_EQ(service->TakeStatistic(13), 20);
  EXPECT_EQ(service->TakeStatistic(14), 30);
  EXPECT_EQ(service->TakeStatistic(15), 2);
  EXPECT_EQ(service->TakeStatistic(16), 15000);
  // A reader that cleared the count between two turns cannot break the mean.
  EXPECT_EQ(service->TakeStatistic(15), 0);
  // Slots 14 and 15 were taken, so their sum and count restart. The single new gap of 15 ms gives
  // 15 × 1000 in slot 16 and a count of 1.
  Advance(15);
  service->Turn();
  EXPECT_EQ(service->TakeStatistic(16), 15000);
  EXPECT_EQ(service->TakeStatistic(15), 1);
  EXPECT_EQ(service->TakeStatistic(99), 0) << "an unused slot";
  // A slot number far outside the configured range also reads 0.
  EXPECT_EQ(service->TakeStatistic(300), 0);
}

// The means stand for the sum and count slots as the reader finds them: what was counted since
// it last took the count.
TEST_F(HubHostServiceTest, MeansCoverWhatWasCountedSinceTheReaderTookTheCount) {
  InitAndOpen();
  link->Up();
  service->items = {"a", "b", "c"};
  // a goes out at 0, b at the SendOk at 30 ms, and c at the SendOk at 130 ms. The waits of 30 and
  // 100 ms average to 65000 in slot 20. The turn gaps of 10 and 20 ms average to 15000 in slot 16.
  service->Turn();
  Advance(10);
  service->Turn();
  Advance(20);
  link->SendOk(kKind);
  service->Turn();
  Advance(100);
  link->SendOk(kKind);
  EXPECT_EQ(service->TakeStatistic(16), 15000);
  EXPECT_EQ(service->TakeStatistic(20), 65000);
  // Taking these four slots restarts the sums and counts behind both means. So c's wait of 300 ms
  // alone gives 300000, and the gap from the turn at 30 to the turn at 430 ms gives 400000.
  for (int slot : {14, 15, 18, 19}) service->TakeStatistic(slot);
  Advance(300);
  link->SendOk(kKind);
  service->Turn();
  EXPECT_EQ(service->TakeStatistic(16), 400000);
  EXPECT_EQ(service->TakeStatistic(20), 300000);
}

TEST(StatisticFigures, MeansAndSumsAreGuardedAndSaturated) {
  // A zero count gives 0 instead of dividing by zero. 7 over 2 gives 3.5 × 1000.
  EXPECT_EQ(meanTimes1000(0, 0), 0);
  EXPECT_EQ(meanTimes1000(7, 2), 3500);
  // A mean above the int32 range is clamped to its maximum.
  EXPECT_EQ(meanTimes1000(std::uint64_t{1} << 40, 1), std::numeric_limits<std::int32_t>::max());
  // Every slot starts at the given value. Take returns the value and leaves 0 behind.
  StatisticSlots slots(-1);
  EXPECT_EQ(slots.Take(5), -1);
  EXPECT_EQ(slots.Take(5), 0);
  // Add saturates at the int32 maximum instead of wrapping; Max keeps the larger of the stored
  // value and the new one.
  slots.Add(5, std::numeric_limits<std::int32_t>::max());
  slots.Add(5, 10);
  EXPECT_EQ(slots.Take(5), std::numeric_limits<std::int32_t>::max());
  slots.Max(6, 4);
  slots.Max(6, 3);
  EXPECT_EQ(slots.Take(6), 4);
}

TEST(HubHostServiceThread, AnExceptionInTheLoopIsCountedAndTheLoopEnteredAgain) {
  ManualClock clock;
  HubServiceDeps deps;
  deps.clock = &clock;
  FakeServiceLink* link = nullptr;
  deps.link = FakeServiceLink::Factory(&link);
  deps.log = [](const std::u16string&) {};
  auto config = testConfig();
  // Every slot starts at -1, so the exception slot shows the initial value plus what the loop
  // added.
  config.initialStatistic = -1;
  QueueService service(config, deps);
  // Only the first turn throws; the loop must survive it and keep turning.
  service.throwInTurn = 1;
  service.Init();
  service.Start();
  const auto deadline = std::chrono::steady_clock::now() + kHangDeadline;
  // Polls with a deadline, so a hung service thread fails the test instead of blocking it.
  while (service.turns.load() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_GE(service.turns.load(), 3);
  EXPECT_EQ(service.restarts.load(), 1);
  EXPECT_EQ(service.exceptions(), 1);
  EXPECT_EQ(service.TakeStatistic(25), 1) << "-1 at construction, +1 twice";
  EXPECT_TRUE(service.HasBegun());
  // Ends the thread before the service goes out of scope, and checks that it did end within the
  // deadline.
  service.RequestTerminate();
  EXPECT_TRUE(service.WaitForEnd(kHangDeadline));
  EXPECT_TRUE(service.HasEnded());
}

}  // namespace
}  // namespace vyr4::test
