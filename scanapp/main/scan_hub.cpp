// TMain: the hub link, its messages, the login answer and the station's rights.
#include <algorithm>
#include <string_view>
#include <vector>

#include "lib/text/convert.h"
#include "lib/users/workstation_id.h"
#include "scanapp/main/scan_main.h"

namespace vyr4 {

std::string TMain::clientIdText() const {
  return workstationIdText(clientId);
}

void TMain::OnServerConnected(TVyr4xOvConnect&) {
  Say(u"Server link up");
  (void)OvCon.SendData("newcon=" + clientIdText(), 0);
  (void)OvCon.SendActivity(u"Action=Start");
  sendReportsDue();
  keepNotes();  // the reports sent leave the note
}

void TMain::sendReport(const std::string& report) {
  reportsDue_.push_back(report);
  sendOrKeepReportsDue();
}

void TMain::sendOrKeepReportsDue() {
  sendReportsDue();
  if (reportsDue_.empty()) return;
  // On file until sent: a close or an end of the station meanwhile keeps them for its next run.
  keepNotes();
  basic_.logfile(u"Vyr4ScanApp", u"Server link down: " + utf2uni(std::to_string(reportsDue_.size())) +
                                     u" reports kept until it is back");
}

void TMain::reportSettled(const std::string& report, std::int32_t carrier,
                         const std::vector<std::u16string>& contents) {
  // While the hub link would not take it, the report is due in the very note that drops the
  // check-in: no moment leaves it nowhere.
  const bool due = OvCon.OvConnect.Connected() != 3;
  if (due) reportsDue_.push_back(report);
  notePendingCheckin();
  const std::optional<PendingCheckin> onFile =
      pendingOnFile_ ? std::nullopt : ReadPendingCheckin(pendingFile());
  // A note that still holds any of these contents, under save or listed as not saved, has a
  // start report them (it finds them stored).
  const bool held =
      onFile && onFile->carrier == carrier &&
      std::any_of(onFile->contents.begin(), onFile->contents.end(), [&](const PendingContent& c) {
        return std::find(contents.begin(), contents.end(), c.content) != contents.end();
      });
  if (!held) {
    if (due) {
      sendOrKeepReportsDue();
    } else {
      sendReport(report);
    }
    return;
  }
  // No note took it (the one written would have dropped the check-in): a start would report
  // it again.
  if (due) reportsDue_.pop_back();
  reportsHeld_.push_back(report);
  basic_.logfile(u"Vyr4ScanApp", u"Report held until the data folder takes the check-in note "
                                 u"without the check-in: " + utf2uni(report));
}

void TMain::sayUnkeptReports() {
  sendReportsDue();
  if (reportsDue_.empty()) return;
  const std::optional<PendingCheckin> onFile =
      pendingOnFile_ ? pendingOnFile_ : ReadPendingCheckin(pendingFile());
  std::u16string lost;
  for (const std::string& report : reportsDue_) {
    if (onFile && std::find(onFile->reports.begin(), onFile->reports.end(), report) !=
                      onFile->reports.end())
      continue;  // the next start sends it
    lost += u" " + utf2uni(report);
  }
  if (lost.empty()) return;
  const std::u16string line = u"Closing: the data folder " + basic_.inidir() +
                              u" does not keep the reports the hub link did not take:" + lost;
  basic_.logfile(u"Vyr4ScanApp", line);
  Say(line);
}

void TMain::sendReportsDue() {
  while (!reportsDue_.empty() && OvCon.SendData(reportsDue_.front(), 0)) reportsDue_.pop_front();
}

void TMain::OnServerData(TVyr4xOvConnect& sender) {
  vyr4csdatamsg msg;
  while (sender.getdata(msg) >= 0) {
    try {
      dispatch(msg);
    } catch (...) {
      // One faulty frame never keeps the frames behind it waiting.
    }
    if (closed_) return;
  }
}

void TMain::dispatch(const vyr4csdatamsg& msg) {
  if (msg.msgtype == hubmsg::kText && msg.cltyp == kScanHostSender) {
    ApplyGlobalParameters(utf2uni(msg.data));
  } else if (msg.msgtype == hubmsg::kLogin && msg.cltyp == kUsersHostSender) {
    ApplyLoginAnswer(msg.data);
  }
}

void TMain::OnServerError(TVyr4xOvConnect&) {
  OvCon.Disconnect();
}

void TMain::OnServerDisconnected(TVyr4xOvConnect&) {
  if (!closing) OvCon.Connect();
}

void TMain::ApplyGlobalParameters(const std::u16string& text) {
  // The fields of the parameter string, split once (field n as decodepar gives it).
  std::vector<std::u16string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(u';', start);
    fields.emplace_back(
        std::u16string_view(text).substr(start, end == std::u16string::npos ? end : end - start));
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  std::u16string name(fields[0]);
  const std::u16string count = basic_.decodeval(name);
  if (name != u"globalpar") return;
  // A pair is a field ended by ";": pairs beyond them (and a last field without its ";")
  // change nothing.
  const int pairs =
      std::min<long long>(StrToIntDef(count, 3), static_cast<long long>(fields.size()) - 2);
  for (int i = 1; i <= pairs; ++i) {
    std::u16string key(fields[static_cast<std::size_t>(i)]);
    std::u16string value = basic_.decodeval(key);
    if (key == u"cidprefix") {
      carrierPrefix = std::move(value);
    } else if (key == u"subprefix") {
      subCarrierPrefix = std::move(value);
    } else if (key == u"contentprefix") {
      contentPrefix = std::move(value);
    } else if (key == u"ConnectionName") {
      connectionName = std::move(value);
    } else if (key == u"Port") {
      dbPort = std::move(value);
    }
  }
  // Once, with every pair applied.
  SQL.ConnectDatabase(connectionName, hubHost, dbPort, [this](bool connected) {
    if (!connected) return;
    Say(u"Database connected");
    // A check-in listed from the last run is asked of the table before anything else is done
    // with it (its report may be due).
    whenDatabaseFree([this] { readBackListedOnOpen(); });
  });
}

void TMain::ApplyLoginAnswer(const std::string& data) {
  const vyruserprofil profile = OvCon.DecodeUserProfile(data);
  const std::uint32_t in = profile.rights[right::open_scanin];
  const std::uint32_t out = profile.rights[right::open_scanout];
  rights = stationMode == 1 ? in : stationMode == 2 ? out : (in | out);
  if (rights == 0) {
    Say(u"Login denied: the remembered login has no scan rights at this station; it closes");
    (void)OvCon.SendActivity(u"Login=denied");
    Close();
    return;
  }
  ApplyUserRights([this] {
    Say(u"Login accepted: ready to scan");
    (void)OvCon.SendActivity(u"Login=access");
  });
}

void TMain::ApplyUserRights(std::function<void()> then) {
  TMainForm& f = form_;
  forms::PageControl& pages = f.PageControl1;
  if (stationMode == 1) {
    pages.setTabVisible(TMainForm::kCheckinTab, true);
    pages.setTabVisible(TMainForm::kCheckoutTab, false);
    pages.setActiveSheet(TMainForm::kCheckinTab);
    f.Panel1.setVisible(true);
  } else if (stationMode == 2) {
    pages.setTabVisible(TMainForm::kCheckinTab, false);
    pages.setTabVisible(TMainForm::kCheckoutTab, true);
    pages.setActiveSheet(TMainForm::kCheckoutTab);
    f.Panel1.setVisible(false);
  }
  f.Image5.setVisible((rights & kRightOptions) != 0);
  if ((rights & kRightScan) == 0) {
    pages.setTabVisible(TMainForm::kCheckinTab, false);
    pages.setTabVisible(TMainForm::kCheckoutTab, false);
    pages.setActiveSheet(TMainForm::kDataTab);
    f.Panel1.setVisible(false);
    whenDatabaseFree([this] { TabSheet3Show(); });
  }
  Button3Click([this, then = std::move(then)] {
    form_.Label14.setText(u"---");
    if (then) then();
  });
}

void TMain::SendNewUser() {
  (void)OvCon.SendData("newuser=" + clientIdText() + ";user=" + uni2utf(userName) + ";", 0);
  (void)OvCon.SendActivity(u"Action=New User");
}

void TMain::SendGlobalParameters() {
  (void)OvCon.SendData("globalpar=3;cidprefix=" + uni2utf(carrierPrefix) +
                           ";subprefix=" + uni2utf(subCarrierPrefix) +
                           ";contentprefix=" + uni2utf(contentPrefix) + ";",
                       0);
  (void)OvCon.SendActivity(u"Action=Change global Data");
}

}  // namespace vyr4
