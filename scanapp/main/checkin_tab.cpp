// TMain: the check-in tab. A carrier scan starts a check-in, a sub-carrier scan applies to
// the contents scanned after it, contents are listed once each; completing writes one row per
// content in one transaction and then reports the check-in to the scan host.
#include <vector>

#include "lib/ini/ini_values.h"
#include "lib/text/convert.h"
#include "scanapp/main/scan_codes.h"
#include "scanapp/main/scan_main.h"

namespace vyr4 {

namespace {
constexpr int kCodeColumn = 3;
constexpr int kSubCarrierColumn = 2;
constexpr int kTimeColumn = 1;
}  // namespace

void TMain::ProcessCheckinScan(const std::u16string& scan) {
  TMainForm& f = form_;
  f.Label12.setText(checkinHint());  // a failure shown stays until the next scan
  if (carrierPrefix.empty()) return;
  if (beginsWith(scan, u"Checkin!")) {
    Button1Click();
    return;
  }
  if (beginsWith(scan, carrierPrefix)) {
    ResetCheckin();
    carrierId = carrierFromCode(scan, carrierPrefix);
    f.Label8.setText(hexDigits(static_cast<std::uint32_t>(carrierId), 4));
    return;
  }
  if (carrierId == -1) return;
  if (!subCarrierPrefix.empty() && beginsWith(scan, subCarrierPrefix)) {
    subCarrier = scan;
    f.Label10.setText(subCarrier);
    return;
  }
  if (!contentPrefix.empty() && !beginsWith(scan, contentPrefix)) return;
  forms::Grid& grid = f.AdvStringGrid1;
  for (int row = 1; row <= contentCount; ++row) {
    if (grid.cell(kCodeColumn, row) == scan) return;  // listed once
  }
  ++contentCount;
  grid.setRowCount(contentCount + 1);
  grid.setCell(0, contentCount, utf2uni(std::to_string(contentCount)));
  grid.setCell(kTimeColumn, contentCount, basic_.ZeitString_std(deps_.clock.now()));
  grid.setCell(kSubCarrierColumn, contentCount, subCarrier);
  grid.setCell(kCodeColumn, contentCount, scan);
}

void TMain::ResetCheckin() {
  carrierId = -1;
  subCarrier.clear();
  contentCount = 0;
  form_.Label8.setText(u"---");
  form_.Label10.setText(u"---");
  forms::Grid& grid = form_.AdvStringGrid1;
  grid.setRowCount(0);
  grid.setRowCount(2);
  SetGridHeaders();
}

void TMain::Button4Click() {
  forms::Grid& grid = form_.AdvStringGrid1;
  if (contentCount > 1) {
    grid.setRowCount(contentCount);
    --contentCount;
    return;
  }
  for (int col = 0; col < grid.colCount(); ++col) grid.setCell(col, 1, u"");
  contentCount = 0;
}

void TMain::Button1Click() {
  if (contentCount == 0) return;
  const double now = deps_.clock.now();
  const std::string message = "content=" + std::to_string(contentCount) + ";cid=" +
                              uni2utf(hexDigits(static_cast<std::uint32_t>(carrierId), 4)) +
                              ";chktime=" + generalFloatText(now) + ";";
  const forms::Grid& grid = form_.AdvStringGrid1;
  std::vector<vyr4tbhcontent> rows;
  for (int row = 1; row <= contentCount && row < grid.rowCount(); ++row) {
    vyr4tbhcontent content;
    content.ContentID = grid.cell(kCodeColumn, row);
    content.CID_int = carrierId;
    content.TAN_int = 0;
    content.ContentCnt = static_cast<std::uint8_t>(contentCount % 256);
    content.SubCarrierID = grid.cell(kSubCarrierColumn, row);
    content.Checkin = basic_.zeitstr2datetime(grid.cell(kTimeColumn, row));
    content.CheckinComplete = deps_.clock.now();
    content.CheckinLocation = location;
    content.CheckinName = userName;
    rows.push_back(std::move(content));
  }
  if (!SQL.InsertContents(rows)) {
    // Nothing was written: the list stays for another try and nothing is reported.
    form_.Label12.setText(kCheckinFailedText);
    basic_.logfile(u"Vyr4ScanApp",
                   u"Check-in of carrier " + hexDigits(static_cast<std::uint32_t>(carrierId), 4) +
                       u" not saved (" + utf2uni(std::to_string(rows.size())) + u" contents)");
    Say(kCheckinFailedText);
    return;
  }
  Say(u"Check-in saved: carrier " + hexDigits(static_cast<std::uint32_t>(carrierId), 4) + u", " +
      utf2uni(std::to_string(rows.size())) + u" contents");
  (void)OvCon.SendData(message, 0);
  ResetCheckin();
}

}  // namespace vyr4
