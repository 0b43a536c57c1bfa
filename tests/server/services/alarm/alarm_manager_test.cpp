// The alarm manager as a hub host service, against a fake hub link, a fake main window and a
// fake mail queue, with an alarm file in a temporary customer folder.
#include "server/services/alarm/alarm_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "lib/text/convert.h"
#include "tests/fixtures/fake_connection_ends.h"
#include "tests/fixtures/fake_service_link.h"
#include "tests/fixtures/hang_deadline.h"
#include "tests/fixtures/no_disk_space.h"
#include "tests/server/services/alarm/alarm_test_util.h"

namespace vyr4::test {
namespace {

using namespace std::chrono_literals;

// Three alarms: 0 on the inputs of device 0x0305 (bit 0), with a zone alarm of type 7 in
// zone 4, output 3 of device 0x0A0B and a mail; 1 and 2 plain.
constexpr const char* kAlarmFile =
    "[Alarm_0000]\nname=Tor\nactive=1\ntriggertyp=2\ntrigger=1\nindevnr=773\nactivestate=1\n"
    "zonelist=04\naksdevnr=2571\naksalmactive=1\naksnr=3\nalmtyp=7\nstopmode=2\n"
    "emailadr=ops@example.org\nemailbetr=Tor\npopupsize=1\naddresslist=0x00000000000000AA\n"
    "[Alarm_0001]\nname=Zwei\n[Alarm_0002]\nname=Drei\n";

// Each test gets its own customer folder with kAlarmFile, and a service built on a manual clock, a
// fake link and fake connection ends, with log and activity lines collected into vectors; the test
// drives the service by calling Turn and RunPosted.
class AlarmManagerTest : public ::testing::Test {
 protected:
  AlarmManagerTest() {
    folder = std::filesystem::temp_directory_path() /
             ("alarmmgr_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "vyr4xalarmdat.kvd") << kAlarmFile;
    // Connection 7, the default sender of FromClient, has a remote address, so its change lines
    // carry addr=10.0.0.9.
    forwarders.remoteHosts[7] = "10.0.0.9";
    // Hooked into the forwarders so that, when they are called, they can test whether the
    // service's lock is held at that moment.
    forwarders.serviceLocked = [this] { return LockedElsewhere(); };
    HubServiceDeps deps;
    deps.settings = [this] {
      OvanoProperties p;
      p.vyr4port = 6162;
      p.CustomerDir = utf2uni(folder.string() + "/");
      return p;
    };
    deps.clock = &clock;
    // The factory stores the link it creates in link, which stays null until then.
    deps.link = FakeServiceLink::Factory(&link);
    deps.log = [this](const std::u16string& line) { log.push_back(line); };
    deps.ends = &ends;
    service = std::make_unique<TVyr4OvanoAlMaSrv>(
        forwarders, mail, deps, [this](const std::u16string& line) { activity.push_back(line); });
    // Init must return 0; RunPosted then runs the work it posted, so each test starts from a
    // finished Init.
    EXPECT_EQ(service->Init(), 0);
    service->RunPosted();
  }
  ~AlarmManagerTest() override {
    service.reset();
    std::filesystem::remove_all(folder);
  }

  // Whether the service's lock is held (by this thread) at the moment.
  bool LockedElsewhere() {
    // The promise is shared with the detached thread, so it stays alive even if the thread
    // finishes after this call has given up waiting.
    auto taken = std::make_shared<std::promise<void>>();
    std::future<void> ready = taken->get_future();
    std::thread([s = service.get(), taken] {
      s->WithEngine([](alarm::AlarmEngine&) { return 0; });
      taken->set_value();
    }).detach();
    // If the lock is held, the thread blocks and the wait runs out after kHangDeadline, so each
    // such check costs that long; with a free lock the thread finishes at once.
    return ready.wait_for(kHangDeadline) != std::future_status::ready;
  }
  // Link up, the file loaded and what the first turns send (the outputs) acknowledged and
  // forgotten.
  void Up() {
    // Bringing the link up sends identify and subscribe; those frames are cleared, and the loading
    // turns are acknowledged until the service falls silent.
    link->Up();
    link->sent.clear();
    TextsAcknowledged();
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& f : link->sent)
      if (f.msgtype == hubmsg::kText) texts.push_back(f.data);
    return texts;
  }
  // Acknowledges and turns until nothing more is sent; the texts in order.
  std::vector<std::string> TextsAcknowledged(int limit = 20) {
    std::vector<std::string> texts;
    // At most limit turns; each turn that sent something is answered with one SendOk for the
    // service's kind, which lets the next queued item go out, and the first silent turn ends the
    // loop.
    for (int i = 0; i < limit; ++i) {
      service->Turn();
      if (link->sent.empty()) break;
      for (const auto& f : link->sent)
        if (f.msgtype == hubmsg::kText) texts.push_back(f.data);
      link->sent.clear();
      link->SendOk(TVyr4OvanoAlMaSrv::kKind);
    }
    return texts;
  }
  void FromClient(const std::string& text, std::uint16_t con = 7) {
    // Delivered as a text frame of the service's kind from connection con.
    link->DeliverFrame(con, hubmsg::kText, TVyr4OvanoAlMaSrv::kKind, text);
  }
  void FromController(const canmsg40_stuct& frame) {
    // Controller frames arrive on connection 0 as CAN messages with type 130.
    link->DeliverFrame(0, hubmsg::kCan, 130, HubCanPayload(frame));
  }

  std::filesystem::path folder;
  ManualClock clock{46370.5, 1000};
  AlarmForwarders forwarders;
  FakeMailQueue mail;
  FakeServiceLink* link = nullptr;
  FakeConnectionEnds ends;
  std::vector<std::u16string> log;
  std::vector<std::u16string> activity;
  std::unique_ptr<TVyr4OvanoAlMaSrv> service;
};

TEST_F(AlarmManagerTest, IdentifiesAsHostOfKind25AndSubscribesToItsThreeCodesFirst) {
  link->Up();
  ASSERT_GE(link->sent.size(), 2u);
  EXPECT_EQ(link->sent[0].msgtype, hubmsg::kIdentify);
  EXPECT_EQ(link->sent[0].cltyp, 153);
  EXPECT_EQ(link->sent[1].msgtype, hubmsg::kSubscribe);
  EXPECT_EQ(link->sent[1].data, std::string("\x08\x47\x9B", 3));
  EXPECT_EQ(log.back(), u"AlMa_Server Connection Available");
  // The link was opened on vyr4port 6162 from the settings.
  EXPECT_EQ(link->opens.at(0).second, 6162);
}

TEST_F(AlarmManagerTest, GetAlarmAllSendsTheClientListDefinitionsAndStatesOnePerSendOk) {
  Up();
  FromClient("getalarm=all;");
  const auto texts = TextsAcknowledged();
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(texts[0], "clidlist=0x00000000000000AA,3;;");
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(
        texts[static_cast<std::size_t>(1 + n)].rfind("setalarm=" + std::to_string(n) + ";", 0), 0u);
    EXPECT_EQ(texts[static_cast<std::size_t>(4 + n)],
              "setalmstate=" + std::to_string(n) + ";almstate=0;");
  }
  // No forwarders call was made while the service's lock was held.
  EXPECT_EQ(forwarders.callsUnderLock, 0);
}

TEST_F(AlarmManagerTest, WithoutSendOkTheNextItemGoesAfter1000ms) {
  Up();
  FromClient("getalarm=1;");
  service->Turn();
  ASSERT_EQ(Texts().size(), 1u);
  // 1000 ms without an acknowledgement is not yet enough; the next item goes only after 1001.
  clock.advanceMs(1000);
  service->Turn();
  EXPECT_EQ(Texts().size(), 1u);
  clock.advanceMs(1);
  service->Turn();  // the record scan ends its pass
  service->Turn();  // and finds the state in the next
  ASSERT_EQ(Texts().size(), 2u);
  EXPECT_EQ(Texts()[1], "setalmstate=1;almstate=0;");
}

TEST_F(AlarmManagerTest, EditsAreLoggedWithTheClientsConnectionAndAddress) {
  Up();
  FromClient("setalarm=;alarmnr=2;name=Vier;");
  // Connection 8 has no remote host, so its line has an empty addr; the getalarm that follows is
  // not logged, which keeps resetalarm last.
  FromClient("resetalarm=1;", 8);
  FromClient("getalarm=2;");
  service->Turn();
  EXPECT_EQ(service->WithEngine([](alarm::AlarmEngine& e) { return e.table().alarms[2].name; }),
            u"Vier");
  EXPECT_EQ(log[log.size() - 2], u"Change;AlMaSrv;con=7;addr=10.0.0.9;setalarm=2;");
  EXPECT_EQ(log.back(), u"Change;AlMaSrv;con=8;addr=;resetalarm=1;");
  EXPECT_EQ(forwarders.callsUnderLock, 0);
}

// A full disk: "savealarm" writes nothing, so no client hears of new definitions and no change
// is logged; the operator is told once; the edits stay, and the next save after space returns
// writes them.
TEST_F(AlarmManagerTest, ASaveOnAFullDiskAnnouncesNothingAndTheNextWritesTheEdits) {
  Up();
  // Reads the whole alarm file as bytes.
  const auto file = [this] {
    std::ifstream in(folder / "vyr4xalarmdat.kvd", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = file();
  {
    // While full exists, writes fail; both saves in its scope must leave the file as it was.
    NoDiskSpace full;
    FromClient("setalarm=;alarmnr=3;name=Neu;");
    FromClient("savealarm;");
    FromClient("savealarm;");
    service->Turn();  // writes the change lines
    // No popup definitions changed, since nothing was written.
    EXPECT_FALSE(service->TakePopupDefinitionsChanged());
    EXPECT_EQ(file(), before);
  }
  std::size_t told = 0;
  // Counted over all memo lines: two failed saves give one message.
  for (const std::u16string& line : forwarders.memo)
    told += line.find(u"the alarm file could not be rewritten") != std::u16string::npos;
  EXPECT_EQ(told, 1u);
  // The failed saves write no savealarm change line.
  for (const std::u16string& line : log) EXPECT_EQ(line.find(u"savealarm"), std::u16string::npos);
  // Outside the scope there is space again; this save writes the kept edit and reports that saving
  // works again.
  FromClient("savealarm;");
  service->Turn();
  EXPECT_TRUE(service->TakePopupDefinitionsChanged());
  EXPECT_NE(file().find("name=Neu"), std::string::npos);
  EXPECT_EQ(forwarders.memo.back(), u"AlMa_Server: alarm file saved again");
  EXPECT_NE(std::find(log.begin(), log.end(), u"Change;AlMaSrv;con=7;addr=10.0.0.9;savealarm;"),
            log.end());
}

TEST_F(AlarmManagerTest, AnInputReportSwitchesTheAlarmAndItsActionsGoOut) {
  Up();
  // 0x0305 is alarm 0's indevnr 773; value 1 switches it on.
  FromController(InputReport(0x0305, 1));
  EXPECT_EQ(activity.at(0), u"Thread=AlMa;Alarm=ON;AlarmNr=0;AlarmName=Tor;");
  std::string list;
  EXPECT_TRUE(service->TakePopupList(list));
  EXPECT_EQ(list.rfind("popuplist1=1;popupnr=0;", 0), 0u);
  // The popup is found by its address as in addresslist, without the 0x prefix.
  EXPECT_EQ(service->GetPopupIndex("00000000000000AA"), "popupIDidx=0;");
  ASSERT_EQ(mail.waiting.size(), 1u);
  EXPECT_EQ(mail.waiting[0].mail.subject, u"Alarm - ON  Tor");

  // State line, zone command, output command, one per "sendok".
  std::vector<canmsg40_stuct> frames;
  // Six turns, each answered with SendOk, let the queued items go out one per acknowledgement; the
  // CAN frames are decoded back with the service's own component.
  for (int i = 0; i < 6; ++i) {
    service->Turn();
    for (const auto& f : link->sent) {
      if (f.msgtype != hubmsg::kCan) continue;
      service->component().csmsg2CAN(f);
      frames.push_back(service->component().canmsg);
    }
    link->sent.clear();
    link->SendOk(TVyr4OvanoAlMaSrv::kKind);
  }
  bool zone = false;
  bool output = false;
  for (const auto& f : frames) {
    // Zone frame: command 90 for zone 4 with alarm type 7 in byte 30; output frame: command 9 to
    // device 0x0A0B = 2571 with output 3 in byte 27.
    zone |= f.command() == 90 && f.b[26] == 4 && f.b[28] == 16 && f.b[30] == 7 && f.b[31] == 1;
    output |= f.command() == 9 && f.addr2() == 0x0A0B && f.b[26] == 2 && f.b[27] == 3;
  }
  EXPECT_TRUE(zone);
  EXPECT_TRUE(output);

  // The mail's result comes back on the service's loop; only then is it logged.
  EXPECT_EQ(std::count_if(activity.begin(), activity.end(),
                          [](const auto& l) { return l.find(u"SendAlarmEmail") != l.npos; }),
            0);
  // Mail 0 completes successfully; its result is posted and reaches the service only through
  // RunPosted.
  mail.Complete(0, true);
  service->RunPosted();
  EXPECT_EQ(activity.back(), u"Thread=AlMa;SendAlarmEmail=Alarm - ON  TorAlarmNr=0;AlarmName=Tor;");

  FromController(InputReport(0x0305, 0));
  EXPECT_NE(std::find(activity.begin(), activity.end(),
                      u"Thread=AlMa;Alarm=OFF;AlarmNr=0;AlarmName=Tor;"),
            activity.end());
}

TEST_F(AlarmManagerTest, AFailedMailIsLoggedCountedAndTheClientsGetTheCorrectedState) {
  Up();
  FromController(InputReport(0x0305, 1));
  auto has = [](const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  // 31 while the mail is out; after the failure 29, since clearing the mail-sent bit of value 2
  // gives 31 - 2 = 29.
  EXPECT_TRUE(has(TextsAcknowledged(), "setalmstate=0;almstate=31;")) << "the mail on its way";
  mail.Complete(0, false, "Could not connect to server");
  service->RunPosted();
  EXPECT_TRUE(has(TextsAcknowledged(), "setalmstate=0;almstate=29;")) << "mail-sent bit cleared";
  // One failure gives exactly one log line.
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       u"AlMa_Server alarm mail to ops@example.org not sent, mail server "
                       u"smtp.example:465: Could not connect to server"),
            1);
  EXPECT_EQ(service->TakeStatistic(TVyr4OvanoAlMaSrv::kMailFailuresSlot), 1);
  // Reading the statistic does not reset it; a turn later it still reads 1.
  service->Turn();
  EXPECT_EQ(service->TakeStatistic(TVyr4OvanoAlMaSrv::kMailFailuresSlot), 1)
      << "the failures since the start, whenever the display reads";
}

TEST_F(AlarmManagerTest, TheCheckMachineStepsWhileTheLinkIsDown) {
  link->Up();
  FromController(InputReport(0x0101, 1));
  link->PeerClose();
  service->RunPosted();
  service->Turn();
  // The clock jumps 30001 ms before ten more turns with the link down.
  clock.advanceMs(30001);
  for (int i = 0; i < 10; ++i) service->Turn();
  EXPECT_EQ(service->WithEngine([](alarm::AlarmEngine& e) { return e.checkState(); }), 4)
      << "the polling pass ended without the link";
}

TEST_F(AlarmManagerTest, ZoneStateAlarmsSeeTheGatewaysLinksAsLastRead) {
  service->WithEngine([](alarm::AlarmEngine& e) {
    // Set before Up so the turn that reads the gateway finds an alarm watching zone 12.
    e.table().alarms[1] = MakeAlarm(u"Link", 3, 0x0100, {12});
    return 0;
  });
  // Zone 12 lies behind gateway 3, and both of its lines read a frame rate of -1.
  forwarders.ccOfNode[12] = 3;
  forwarders.frameRate[{3, 0}] = -1;
  forwarders.frameRate[{3, 1}] = -1;
  Up();  // the turn reads the gateway
  // Up's turns load the file, which puts Zwei back in entry 1, so the alarm is set again before
  // the type 3 triggers are evaluated.
  service->WithEngine([](alarm::AlarmEngine& e) {
    e.table().alarms[1] = MakeAlarm(u"Link", 3, 0x0100, {12});
    e.EvaluateTriggers(3);
    return 0;
  });
  EXPECT_NE(std::find(activity.begin(), activity.end(),
                      u"Thread=AlMa;Alarm=ON;AlarmNr=1;AlarmName=Link;"),
            activity.end());
  EXPECT_EQ(forwarders.callsUnderLock, 0);
}

TEST_F(AlarmManagerTest, InitEmptiesTheTableAndReloadsTheFile) {
  Up();
  FromController(InputReport(0x0305, 1));
  FromClient("setalarm=;alarmnr=1;name=Neu;");
  // Init again, with alarm 0 on and an unsaved edit in entry 1.
  service->Init();
  service->RunPosted();
  EXPECT_FALSE(service->WithEngine([](alarm::AlarmEngine& e) { return e.loaded(); }));
  // This turn loads the file: the edit is gone and alarm 0 is back to state 0.
  service->Turn();
  EXPECT_EQ(service->WithEngine([](alarm::AlarmEngine& e) {
    return std::make_pair(e.table().alarms[1].name, e.table().alarms[0].almstate);
  }),
            std::make_pair(std::u16string(u"Zwei"), 0u));
}

TEST_F(AlarmManagerTest, TheMailQueueForgetsTheServiceWhenItEnds) {
  service.reset();
  // Ending the service tells the mail queue exactly once to forget it.
  EXPECT_EQ(mail.forgotten, 1);
}

// The client that reset alarm 1 goes right behind its command, and another gets its number
// before the line is written: the line names the client that made the change.
TEST_F(AlarmManagerTest, AChangeLineNamesTheClientThatMadeTheChange) {
  Up();
  const std::string command = "resetalarm=1;";
  // Connection 4 ends after as many bytes as the component's data header, 8 more and the command
  // take, that is right after the command has been read.
  ends.End(4, service->component().datainbytes() + 8 + command.size());
  FromClient(command, 4);
  forwarders.remoteHosts[4] = "10.9.9.9";  // the number's next holder
  service->Turn();
  EXPECT_EQ(log.back(), u"Change;AlMaSrv;con=4;addr=10.0.0.4;resetalarm=1;");
}

}  // namespace
}  // namespace vyr4::test
