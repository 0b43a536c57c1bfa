// TVyr4xBasic: the basic component every program and every service thread holds.
//
// A facade: each method is a short call into the focused module that owns the logic
// (conversions, directories and processes, log files, time texts, language texts).
// Per-object state (stopwatches, the log file name, the minimum date) lives here.
// Thread: an object is used by the thread that owns it; it takes no locks.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/basic/log_writer.h"
#include "lib/lang/code_texts.h"
#include "lib/lang/control_codes.h"
#include "lib/lang/device_texts.h"
#include "lib/lang/language_texts.h"
#include "lib/localsettings/local_settings.h"
#include "lib/protocol/hub_frame.h"
#include "lib/text/combining_marks.h"
#include "lib/text/convert.h"
#include "lib/text/crc16.h"
#include "lib/text/ipv4.h"
#include "lib/text/params.h"
#include "lib/time/clock.h"
#include "lib/time/datetime.h"
#include "lib/users/access_group_string.h"
#include "lib/users/password_digest.h"
#include "lib/users/profile_string.h"
#include "lib/users/user_string.h"
#include "lib/window/placement.h"
#include "lib/window/version_info.h"
#include "platform/forms/form.h"
#include "platform/process/process.h"

namespace vyr4 {

class TVyr4xBasic {
 public:
  TVyr4xBasic();
  virtual ~TVyr4xBasic();

  TVyr4xBasic(const TVyr4xBasic&) = delete;
  TVyr4xBasic& operator=(const TVyr4xBasic&) = delete;

  // --- conversions and CRC (lib/text); hub frame checksum and client names (lib/protocol) ---
  std::int32_t BCDtoInt(std::uint32_t bcd, bool& error) const { return vyr4::BCDtoInt(bcd, error); }
  std::uint8_t DezToBCD(std::uint8_t value) const { return vyr4::DezToBCD(value); }
  std::uint32_t IntToBCD(std::uint32_t value) const { return vyr4::IntToBCD(value); }
  std::int32_t hextoint(std::u16string_view text) const { return vyr4::hextoint(text); }
  std::uint64_t hextoint64_def(std::u16string_view text, std::uint64_t def) const {
    return vyr4::hextoint64_def(text, def);
  }
  std::u16string inttostr_def(std::int32_t value, int width) const {
    return vyr4::inttostr_def(value, width);
  }
  double StrToDouble(std::u16string_view text) const { return vyr4::StrToDouble(text); }
  std::u16string decodeESC(std::u16string_view text) const { return vyr4::decodeESC(text); }
  std::string uni2utf(std::u16string_view text) const { return vyr4::uni2utf(text); }
  std::u16string utf2uni(std::string_view bytes) const { return vyr4::utf2uni(bytes); }
  std::string uni2hex(std::u16string_view text) const { return vyr4::uni2hex(text); }
  std::u16string hex2uni(std::string_view bytes) const { return vyr4::hex2uni(bytes); }
  std::u16string decodeCG2(std::u16string_view text) const { return vyr4::decodeCG2(text); }
  bool decodeCG2idx(char16_t unit) const { return vyr4::decodeCG2idx(unit); }
  vyrip_stuct UniToVyrIP(std::u16string_view text) const { return vyr4::UniToVyrIP(text); }
  std::u16string VyrIPToUniP(vyrip_stuct ip) const { return vyr4::VyrIPToUniP(ip); }
  // The CRC table is a compile-time constant; kept for callers that build it first.
  void init_crckermit_tab() const {}
  std::uint16_t update_crc16_kermit(std::uint16_t crc, std::uint8_t byte) const {
    return vyr4::update_crc16_kermit(crc, byte);
  }
  std::uint16_t CRC16_CCITT_KERMIT(const std::uint8_t* bytes, std::uint32_t count) const {
    return vyr4::CRC16_CCITT_KERMIT(std::span<const std::uint8_t>(bytes, count));
  }
  std::uint8_t csmsgchecksum(const vyr4csdatamsg& msg) const { return vyr4::csmsgchecksum(msg); }
  std::u16string clienttypstring(std::uint8_t cltyp) const { return vyr4::clienttypstring(cltyp); }

  // --- parameter strings (lib/text) ---
  std::u16string decodepar(std::u16string_view text, int n) const {
    return vyr4::decodepar(text, n);
  }
  std::u16string decodeval(std::u16string& field) const { return vyr4::decodeval(field); }
  std::string decodeparraw(std::string_view text, int n) const {
    return vyr4::decodeparraw(text, n);
  }
  std::string decodevalraw(std::string& field) const { return vyr4::decodevalraw(field); }

  // --- directories, files and processes (lib/basic, platform/process) ---
  // Folders end in "/". The executable's folder and the data directory are cached; the data
  // directory is computed again while it is "".
  std::u16string homedir();
  std::u16string inidir();
  std::u16string inifilename();
  std::u16string getvyr4ininame() { return inidir() + u"Vyr4x.ini"; }
  // Not cached: follows changes of the system INI file. "fail" when it cannot be made.
  std::u16string getdb4dir();
  // "fail" when the data root is "fail", the name is not one plain folder name (no "/", "\",
  // leading ".", control character) or the folder cannot be made.
  std::u16string getcustomerdir(std::u16string_view name);
  // Starts argv[0] with the arguments (never through a shell) in the home folder.
  bool StartApplication(const std::vector<std::u16string>& argv);
  // Running processes of our user whose executable is named `name` ("X.exe" also counts "X").
  int CheckApplicationRun(std::u16string_view name);
  bool copydflt2inidir(std::u16string_view source, std::u16string_view target);
  std::uint64_t filesize(std::FILE* stream) const;
  // 0 sets the default 2007-01-01.
  void setminzeit(double date);
  double minzeit() const { return minDate_; }
  // Test seams: where the executable is taken to be (sets homedir and the program INI name),
  // which clock and which process list are used.
  void setExecutablePath(std::u16string_view path);
  void setClock(const Clock& clock) { clock_ = &clock; }
  void setProcessList(const ProcessList& list) { processes_ = &list; }

  // --- log files, stopwatches and time texts (lib/basic, lib/time) ---
  // Appends "YYYY-MM-DD HH:MM:SS ; text" CR LF to inidir/Kelvo-Logfiles/NAME-YYYY-MM.log
  // in one write; the file stays open for the next line and old months of that log are
  // pruned when something may be due (LogWriter). Failures are silent.
  void logfile(std::u16string_view name, std::u16string_view text);
  void cleanuplogfile(std::u16string_view name);
  // Stopwatch slots 0..99: start stores the tick and gives 0, otherwise the milliseconds
  // since the start (wrapping); 0 for a slot above 99.
  std::uint32_t zeit(bool start, std::uint32_t slot);
  std::u16string ZeitString_log(double t) const;
  std::u16string ZeitString_std(double t) const;
  std::u16string ZeitString_kurz(double t) const;
  std::u16string ZeitString_date(double t) const;
  std::u16string StundenString(double days) const;
  std::u16string SekundenString(double days, int decimals) const;
  double zeitstr2datetime(std::u16string_view text) const;
  // minzeit() <= t <= now + 2 days, within +-2,000,000 days.
  bool timecheck(double t) const;

  // --- language texts and code-to-text tables (lib/lang) ---
  // The table of the last load is shared with every component that loaded the same files.
  // Construction loads languages 0 and 0 (getlangver() stays 0 after it).
  // Main file from homedir, override files from inidir: 0 loaded with an override file,
  // 1 without override files, 5 main file missing (every text empty).
  int loadlang(std::uint8_t primary, std::uint8_t fallback);
  std::u16string gettext(int number, bool base) const {
    return lang_.table().gettext(number, base);
  }
  int getlanganz() const { return lang_.table().getlanganz(); }
  std::u16string getlangname(std::uint8_t language) const {
    return lang_.table().getlangname(language);
  }
  int getlangver() const { return static_cast<int>(lang_.version()); }
  void steuercodereplace(std::u16string& text) const { vyr4::steuercodereplace(text); }
  std::u16string geterrortext(std::int16_t code, bool base) const {
    return vyr4::geterrortext(lang_.table(), code, base);
  }
  std::u16string getfahrttyptext(std::uint8_t tripType, bool base) const {
    return vyr4::getfahrttyptext(lang_.table(), tripType, base);
  }
  std::u16string state2string(std::uint8_t bits, bool base) const {
    return vyr4::state2string(lang_.table(), bits, base);
  }
  std::u16string substate2string(std::uint8_t bits, bool base) const {
    return vyr4::substate2string(lang_.table(), bits, base);
  }
  std::u16string belt2string(std::uint8_t bits, bool base) const {
    return vyr4::belt2string(lang_.table(), bits, base);
  }
  std::u16string schedule2txt(int schedule, bool base) const {
    return vyr4::schedule2txt(lang_.table(), schedule, base);
  }
  std::u16string weekdaystr(int weekday, bool base) const {
    return vyr4::weekdaystr(lang_.table(), weekday, base);
  }
  std::u16string monthstr(int month, bool base) const {
    return vyr4::monthstr(lang_.table(), month, base);
  }
  std::u16string motstring(int drive) const { return vyr4::motstring(drive); }
  std::u16string CID_String(std::uint32_t carrier) const { return vyr4::CID_String(carrier); }
  std::u16string Prio_String(std::uint8_t value) const { return vyr4::Prio_String(value); }
  std::u16string Speed_String(std::uint8_t value) const { return vyr4::Speed_String(value); }
  std::u16string RS2Str(std::uint8_t value) const { return vyr4::RS2Str(value); }
  std::u16string shortdevstring(std::uint8_t address, std::uint8_t type, bool keep) const {
    return vyr4::shortdevstring(address, type, keep);
  }
  std::u16string meddevstring(const vyrdevice& device) const {
    return vyr4::meddevstring(device);
  }
  std::u16string dev2str(std::uint16_t device, std::uint16_t reference, std::uint8_t type,
                         bool withZone) const {
    return vyr4::dev2str(device, reference, type, withZone);
  }
  int statCCTyp2VyrTyp(int controllerType) const { return vyr4::statCCTyp2VyrTyp(controllerType); }
  int weicheCCTyp2VyrTyp(int controllerType) const {
    return vyr4::weicheCCTyp2VyrTyp(controllerType);
  }

  // --- version texts and window placement (lib/window) ---
  // The ten version texts of the running program, read at construction.
  void VerInfo();
  std::u16string VersionInfo(int index) const { return versionInfo_.text(index); }
  // "V " + file version + " Rel12/2/17/417".
  std::u16string version() const { return versionInfo_.version(); }
  std::u16string LegalCopyright() const { return VersionInfo(window::VersionInfo::kLegalCopyright); }
  // The monitors placement works on (from the display; one 1920 x 1080 monitor without one).
  void setMonitors(std::vector<window::Monitor> monitors) { monitors_ = std::move(monitors); }
  // The form's placement in the program's INI file (section = the form's name).
  void saveform(const forms::Form& form);
  void restoreform(forms::Form& form);
  void maximizeform(forms::Form& form);
  // Drag and resize of a borderless form from its mouse moves, which also set the form's move
  // or size cursor; true while dragging.
  bool FormMoveSize(forms::Form& form, bool senderIsForm, bool leftButton, int x, int y);
  window::Cursor moveSizeCursor() const { return moveSizeCursor_; }
  window::Region Bmp2Rgn(const window::Bitmap& bitmap, int controlWidth, int controlHeight,
                         bool scale) const {
    return window::bitmapToRegion(bitmap, controlWidth, controlHeight, scale);
  }
  window::ToolBarPlacement ReplaceWinBtn(int toolBarWidth, const forms::Form& form) const {
    return window::placeCaptionToolBar(toolBarWidth, form.bounds().width,
                                       form.windowState() == forms::WindowState::kMaximized);
  }
  int AdjustLabel_H(int labelLeft, int labelWidth, const forms::Form& form) const {
    return window::centredLabelLeft(labelLeft, labelWidth, form.bounds().width);
  }

  // --- user records, local settings and remembered login (lib/users, lib/localsettings) ---
  std::string calcuserstr(const vyruser& user) const { return vyr4::calcuserstr(user); }
  vyruser decodeuser(std::string_view text) const { return vyr4::decodeuser(text); }
  std::string calcprofilstr(const vyruserprofil& profile) const {
    return vyr4::calcprofilstr(profile);
  }
  vyruserprofil decodeuserprof(std::string_view text) const { return vyr4::decodeuserprof(text); }
  std::string calcaccessgroupstr(const vyraccessgroup& group) const {
    return vyr4::calcaccessgroupstr(group);
  }
  vyraccessgroup decodeaccessgroupstr(std::string_view text) const {
    return vyr4::decodeaccessgroupstr(text);
  }
  std::int32_t calcpassword(std::u16string_view password) const {
    return vyr4::calcpassword(password);
  }
  // Workstation identifier (1..0x7FFFFFFF), cached after the first call.
  std::uint64_t calcid();
  // Section "Local" of inifilename(); false when the file could not be rewritten in 500 ms.
  bool localsettings(LocProperties& record, bool write);
  bool vgllocprop(const LocProperties& a, const LocProperties& b) const {
    return vyr4::vgllocprop(a, b);
  }
  // Steps on section "rwLocal" of inifilename(): 0 open, 1 write, 2 read, other close.
  bool rwlocalsettings(const std::u16string& key, std::u16string& value, int mode);
  // Remembered login of inidir() + "Kelvo4.ini".
  bool getaktlogin(std::u16string& name, std::uint32_t& digest);
  bool setlogintime(double t);

 private:
  LanguageDirs languageDirs();
  const std::filesystem::path& logDirectory();
  LanguageTexts lang_;  // language texts (lib/lang)
  // user records, local settings (lib/users, lib/localsettings)
  std::uint64_t workstationId_ = 0;  // calcid cache; 0 until first asked
  LocalSettingsSession localSession_;

  // version texts and window placement (lib/window)
  window::VersionInfo versionInfo_{std::array<std::u16string, 10>{}};
  std::vector<window::Monitor> monitors_{{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}};
  window::MoveSizeTracker moveSize_;
  window::Cursor moveSizeCursor_ = window::Cursor::kDefault;

  // directories, processes, logs and stopwatches (lib/basic)
  std::u16string homeDir_;
  std::u16string programName_;
  std::u16string dataDir_;
  std::u16string iniFileName_;
  const Clock* clock_ = &systemClock();
  const ProcessList* processes_ = &systemProcessList();
  double minDate_ = kDefaultMinDate;
  std::array<std::uint32_t, 100> stopwatches_{};
  std::filesystem::path logDir_;
  LogWriter logWriter_;
  static constexpr double kDefaultMinDate = kEarliestPlausibleDate;
};

}  // namespace vyr4
