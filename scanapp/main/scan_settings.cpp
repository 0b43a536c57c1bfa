// TMain: settings file, language texts, grid headers and the current scan's labels.

#include <array>
#include <string>

#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"
#include "platform/fs/atomic_file.h"
#include "scanapp/main/scan_main.h"

namespace vyr4 {

namespace {

// Header text numbers of the three grids; 0 is the "#" column.
constexpr std::array<int, 4> kCheckinHeaders = {0, 673, 676, 677};
// As in the check-in list, index 0 of each array is the "#" column, and the array length is the
// number of header cells SetGridHeaders writes.
constexpr std::array<int, 9> kCheckoutHeaders = {0, 680, 676, 677, 682, 683, 684, 686, 685};
constexpr std::array<int, 17> kDataHeaders = {0,   677, 686, 684, 680, 676, 685, 690, 691,
                                              682, 692, 693, 694, 695, 696, 683, 698};
// Used for every column key missing from the settings file.
constexpr int kDefaultColumnWidth = 20;
constexpr int kDefaultPanelWidth = 390;

// Column 3 gives the key "column_w3".
std::u16string columnKey(int col) {
  return u"column_w" + utf2uni(std::to_string(col));
}

}  // namespace

// The result of makeOwnerOnly is discarded. SaveSettings calls this before anything is written.
void TMain::protectSettingsFile() {
  (void)makeOwnerOnly(uni2utf(basic_.inifilename()));
}

void TMain::LoadSettings() {
  TVyr4xIni ini;
  ini.loadini(basic_.inifilename());
  // SaveSettings writes this key last. Without it, only the two labels get "---", and the panel
  // and column widths stay as they are.
  if (ini.ReadBool(u"exists", u"exists", false)) {
    location = ini.ReadUnicodeString(u"Global", u"Location", u"---");
    userName = ini.ReadUnicodeString(u"Global", u"User", u"---");
    forms::Bounds panel = form_.Panel1.bounds();
    panel.width = ini.ReadInteger(u"Checkin", u"Width", kDefaultPanelWidth);
    form_.Panel1.setBounds(panel);
    // Called after setBounds, so the panel is centred using the width just read.
    centrePanel();
    for (int g = 0; g < 3; ++g) {
      forms::Grid& grid = *form_.grids[g];
      // Grid index g is stored under section "Grid1" to "Grid3". A grid with more columns than
      // saved keys gets 20 for each extra column.
      const std::u16string section = u"Grid" + utf2uni(std::to_string(g + 1));
      for (int c = 0; c < grid.colCount(); ++c)
        grid.setColWidth(c, ini.ReadInteger(section, columnKey(c), kDefaultColumnWidth));
    }
  } else {
    location = u"---";
    userName = u"---";
  }
  ini.Close();
  // Runs after loading, so the labels show the location and user just read.
  ShowCurrentScan();
}

void TMain::SaveSettings() {
  protectSettingsFile();
  basic_.saveform(form_);
  basic_.saveform(ScanOpt);
  TVyr4xIni ini;
  // The settings file is loaded before the writes, and UpdateFile below writes it back.
  ini.loadini(basic_.inifilename());
  ini.WriteInteger(u"Grid1", u"Version", 1);
  for (int g = 0; g < 3; ++g) {
    const forms::Grid& grid = *form_.grids[g];
    const std::u16string section = u"Grid" + utf2uni(std::to_string(g + 1));
    for (int c = 0; c < grid.colCount(); ++c)
      ini.WriteInteger(section, columnKey(c), grid.colWidth(c));
  }
  ini.WriteUnicodeString(u"Global", u"Location", location);
  ini.WriteUnicodeString(u"Global", u"User", userName);
  ini.WriteInteger(u"Checkin", u"Width", form_.Panel1.bounds().width);
  ini.WriteBool(u"exists", u"exists", true);
  // A failed write is only logged; Close still runs.
  if (!ini.UpdateFile()) basic_.logfile(u"Vyr4ScanApp", u"Settings file could not be written");
  ini.Close();
}

void TMain::ApplyLanguage() {
  TMainForm& f = form_;
  // stationMode 1 and 2 each choose their own title text, and any other value chooses the third.
  const int title = stationMode == 1 ? 630 : stationMode == 2 ? 659 : 681;
  const std::u16string caption = text(title) + u"   " + basic_.version();
  f.Label1.setText(caption);
  f.setCaption(caption);
  f.RadioButton1.setText(text(13));
  f.CheckBox1.setText(text(674));
  f.Label2.setText(text(661));
  f.Label4.setText(text(660));
  ScanOpt.LabeledEdit4.setLabel(text(660));
  f.Button3.setText(text(662));
  // Sheets 0 to 2 take texts 663, 664 and 665.
  for (int sheet = 0; sheet < 3; ++sheet) f.PageControl1.setCaption(sheet, text(663 + sheet));
  f.Label12.setText(checkinHint());
  f.Label7.setText(text(670));
  f.Label9.setText(text(671));
  f.Label11.setText(text(672));
  f.Button1.setText(text(679));
  f.Button2.setText(text(675));
  f.Button4.setText(text(678));
  f.Label17.setText(text(672));
  f.Button5.setText(text(687));
  f.Button6.setText(text(699));
  f.Button7.setText(text(700));
  f.Button8.setText(text(701));
  f.Button9.setText(text(702));
  ScanOpt.Label1.setText(text(697));
  ScanOpt.LabeledEdit1.setLabel(text(711));
  ScanOpt.LabeledEdit2.setLabel(text(712));
  ScanOpt.LabeledEdit3.setLabel(text(713));
  ScanOpt.Button1.setText(text(26));
  ScanOpt.Button2.setText(text(14));
  SetGridHeaders();
}

std::u16string TMain::checkinHint() const {
  return text(666) + u" 1:" + text(667) + u" 2:" + text(668) + u" 3:" + text(669);
}

void TMain::SetGridHeaders() {
  // The lambda is generic, so it takes all three array sizes. Column c of row 0 gets "#" for
  // number 0 and that text otherwise.
  const auto write = [this](forms::Grid& grid, const auto& numbers) {
    for (std::size_t c = 0; c < numbers.size(); ++c) {
      grid.setCell(static_cast<int>(c), 0,
                   numbers[c] == 0 ? std::u16string(u"#") : text(numbers[c]));
    }
  };
  write(form_.AdvStringGrid1, kCheckinHeaders);
  write(form_.AdvStringGrid2, kCheckoutHeaders);
  write(form_.AdvStringGrid3, kDataHeaders);
}

void TMain::ShowCurrentScan() {
  form_.Label5.setText(location);
  form_.Label3.setText(userName);
  // A carrierId of -1 is shown as "---". Any other value is reinterpreted as unsigned before
  // hexDigits.
  form_.Label8.setText(carrierId == -1 ? std::u16string(u"---")
                                       : hexDigits(static_cast<std::uint32_t>(carrierId), 4));
  form_.Label10.setText(subCarrier);
}

}  // namespace vyr4
