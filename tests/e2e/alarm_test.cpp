// The alarm manager of the real central server: an alarm file in the customer folder, a mail
// account on a real SMTP server (implicit TLS, its own certificate trusted), a CAN peer on the
// controller port and an operator client whose workstation takes part in the alarm's popup.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "hub_peers.h"
#include "lib/text/convert.h"
#include "server/core/settings/smtp_password.h"
#include "server_process.h"
#include "tests/fixtures/smtp/smtp_server_fixture.h"

namespace vyr4::test {
namespace {

// Alarm 0: device 0's input bit 0; a zone alarm of type 7 in zone 4 (mode 2), output 3 of
// device 0x0A0B, a mail and a popup for workstation 00000000000000AA.
constexpr const char* kAlarmFile =
    "[Alarm_0000]\r\nname=Tor Nord\r\nactive=1\r\ntriggertyp=2\r\ntrigger=1\r\nindevnr=0\r\n"
    "activestate=1\r\nzonelist=04\r\naksdevnr=2571\r\naksalmactive=1\r\naksnr=3\r\nalmtyp=7\r\n"
    "stopmode=2\r\nemailadr=ops@plant.example\r\nemailbetr=Tor\r\nemailtxt=Bitte pruefen\r\n"
    "popuptxt=Tor offen\r\npopupsize=2\r\naddresslist=0x00000000000000AA\r\n";

// The next frame to the controllers with command `code` and byte 26 `first`.
std::optional<std::string> NextWith(CanPeer& peer, std::uint8_t code, std::uint8_t first) {
  const auto deadline = std::chrono::steady_clock::now() + kHangDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    auto frame = peer.Next(1s);
    if (frame && frame->size() > 28 && static_cast<std::uint8_t>((*frame)[22]) == code &&
        static_cast<std::uint8_t>((*frame)[26]) == first) {
      return frame;
    }
  }
  return std::nullopt;
}

TEST(AlarmProcess, AnInputReportRaisesZoneAlarmOutputMailPopupAndItsClearingEndsIt) {
  testing::SmtpServerFixture smtp({});
  ASSERT_TRUE(smtp.running());
  ::setenv("VYR4_SMTP_CA_FILE", smtp.caFile().c_str(), 1);
  ServerProcess server{false};
  std::ofstream(server.customerFolder() / "vyr4xalarmdat.kvd", std::ios::binary) << kAlarmFile;
  server.addCustomerSetting("smtpserver=127.0.0.1");
  server.addCustomerSetting("smtpport=" + std::to_string(smtp.port()));
  server.addCustomerSetting("smtpusername=" + smtp.options().user);
  server.addCustomerSetting(
      "smtppwd=" + EncodeSmtpPassword(utf2uni(smtp.options().password), [] { return 7u; }));
  server.addCustomerSetting("smtpsendname=Kelvo");
  server.addCustomerSetting("smtpsendadr=alarm@plant.example");
  server.addCustomerSetting("smtptls=1");
  ASSERT_TRUE(server.start());
  ::unsetenv("VYR4_SMTP_CA_FILE");
  // The start-up initialises the services once more at the end of its customer routine (the
  // alarm manager then empties its tables): the reports come after it.
  ASSERT_TRUE(server.waitForCustomerSelected(kHangDeadline)) << server.output();
  CanPeer controllers;
  ASSERT_TRUE(controllers.Open(server.canPort())) << server.output();
  Client station;
  ASSERT_TRUE(station.Open(server.hubPort(), 1));

  // Until the alarm manager has subscribed, the report reaches nobody: send it again.
  const auto switchedOn = [&] {
    return server.log("Kelvo4_Activity").find("Alarm=ON;AlarmNr=0;AlarmName=Tor Nord;") !=
           std::string::npos;
  };
  ASSERT_TRUE(waitFor(
      [&] {
        controllers.Send(5, 8, std::string("\x00\x00\x01", 3));
        return waitFor(switchedOn, 500ms);
      },
      kHangDeadline))
      << server.output();

  const auto zone = NextWith(controllers, 90, 4);
  ASSERT_TRUE(zone);
  EXPECT_EQ((*zone)[28], 16);
  EXPECT_EQ((*zone)[30], 7);
  EXPECT_EQ((*zone)[31], 1);
  const auto output = NextWith(controllers, 9, 2);  // active
  ASSERT_TRUE(output);
  EXPECT_EQ((*output)[27], 3);

  ASSERT_TRUE(smtp.waitForMails(1, kHangDeadline)) << server.output();
  const testing::ReceivedMail mail = smtp.mails().at(0);
  EXPECT_TRUE(mail.tls);
  EXPECT_EQ(mail.rcptTos, "ops@plant.example");
  EXPECT_TRUE(mail.subject.ends_with("Alarm - ON  Tor")) << mail.subject;
  EXPECT_NE(mail.body.find("Alarm-Name: Tor Nord"), std::string::npos);
  EXPECT_NE(mail.body.find("Bitte pruefen"), std::string::npos);
  EXPECT_TRUE(waitFor(
      [&] {
        const std::string activity = server.log("Kelvo4_Activity");
        return activity.find("SetZoneAlarm=ON;Zone=4;Alarm-Type=7;StopMode=2;") !=
                   std::string::npos &&
               activity.find("SetOutput=ON;Device=0x0A0B;Output=3;") != std::string::npos &&
               activity.find("SendAlarmEmail=Alarm - ON  TorAlarmNr=0;") != std::string::npos;
      },
      kHangDeadline))
      << server.log("Kelvo4_Activity");

  // The workstation registers and gets its popup index and the list of popups that are up.
  ASSERT_TRUE(station.Send("ClID=00000000000000AA;user;"));
  EXPECT_EQ(station.NextText("popupIDidx=", kHangDeadline), "popupIDidx=0;");
  const auto list = station.NextText("popuplist1=", kHangDeadline);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->rfind("popuplist1=1;popupnr=0;popuptxt=Tor offen;", 0), 0u) << *list;

  ASSERT_TRUE(controllers.Send(5, 8, std::string("\x00\x00\x00", 3)));
  EXPECT_TRUE(waitFor(
      [&] {
        return server.log("Kelvo4_Activity").find("Alarm=OFF;AlarmNr=0;AlarmName=Tor Nord;") !=
               std::string::npos;
      },
      kHangDeadline))
      << server.log("Kelvo4_Activity");
  EXPECT_EQ(station.NextText("popuplist1=", kHangDeadline), "popuplist1=0;");
  EXPECT_TRUE(server.terminate(kHangDeadline)) << server.output();
}

}  // namespace
}  // namespace vyr4::test
