/*
 * Maps each single-value settings key to a getter and a setter over one OvanoProperties member,
 * generated from member pointers by templates. It also builds the reply lines of the two record
 * dumps and of the OvanData grid dump. FindSettingsField scans the fixed kFields table linearly.
 * The dump helpers look their keys up there and format each value with SettingsReply, so every key
 * they name must be present in kFields.
 */
#include "server/core/settings/settings_fields.h"

#include <array>
#include <type_traits>

#include "lib/protocol/hub_frame.h"
#include "lib/text/codepage.h"
#include "lib/text/convert.h"
#include "server/core/settings/settings_command.h"

namespace vyr4 {
namespace {

std::string Number(std::int64_t value) {
  return std::to_string(value);
}

template <auto Field>
std::string GetText(const OvanoProperties& p) {
  return uni2utf(p.*Field);
}
template <auto Field>
void SetText(OvanoProperties& p, std::string_view v) {
  p.*Field = utf2uni(v);
}
// Text fields are stored as UTF-16 and travel as UTF-8, converted on every get and set.
template <auto Field>
constexpr SettingsField TextField(std::string_view key) {
  return {key, &GetText<Field>, &SetText<Field>};
}

// `Wire` is the type the value travels as: udpmask0/1 as their signed 32-bit value.
template <auto Field, typename Wire>
std::string GetNumber(const OvanoProperties& p) {
  // With Wire int32, a mask of 0xFFFFFFFF prints as "-1", which ProtocolNumber accepts on the way
  // back in.
  return std::to_string(static_cast<Wire>(p.*Field));
}
// A byte field keeps the low 8 bits.
template <auto Field>
void SetNumber(OvanoProperties& p, std::string_view v) {
  using Stored = std::remove_reference_t<decltype(p.*Field)>;
  // Malformed text stores 0, because ProtocolNumber returns 0 for it. A byte member keeps the low
  // 8 bits, so "300" stores 44.
  p.*Field = static_cast<Stored>(ProtocolNumber(v));
}
template <auto Field, typename Wire = std::int32_t>
constexpr SettingsField NumberField(std::string_view key) {
  return {key, &GetNumber<Field, Wire>, &SetNumber<Field>};
}

template <auto Field>
void SetFlag(OvanoProperties& p, std::string_view v) {
  // Any nonzero number, "-5" included, stores 1, and malformed text stores 0.
  p.*Field = ProtocolNumber(v) != 0 ? 1 : 0;
}
template <auto Field>
constexpr SettingsField FlagField(std::string_view key) {
  return {key, &GetNumber<Field, int>, &SetFlag<Field>};
}

// Unlike the other texts, the password travels in Windows-1252, not UTF-8.
std::string GetPassword(const OvanoProperties& p) {
  return utf16_to_cp1252(p.Password);
}
void SetPassword(OvanoProperties& p, std::string_view v) {
  p.Password = cp1252_to_utf16(v);
}

using P = OvanoProperties;
// clang-format off
const std::array kFields = {
    TextField<&P::DBDir>("DBDir   "),
    NumberField<&P::canport>("canport "),
    NumberField<&P::vyr4port>("vyr4port"),
    NumberField<&P::udpport>("udpport "),
    NumberField<&P::udpmask0>("udpmask0"),  // the 32-bit patterns travel as signed values
    NumberField<&P::udpmask1>("udpmask1"),
    FlagField<&P::technician>("technic "),
    FlagField<&P::autoconnect>("autoconn"),
    FlagField<&P::setclock>("setclock"),
    FlagField<&P::setTAN>("setTAN  "),
    NumberField<&P::Vyrnr, int>("Vyrnr   "),
    SettingsField{"password", &GetPassword, &SetPassword},
    TextField<&P::smtpserver>("smtpserv"),
    NumberField<&P::smtpport>("smtpport"),
    TextField<&P::smtpusername>("smtpuser"),
    TextField<&P::smtppwd>("smtppwd "),
    TextField<&P::smtpsendname>("smtpname"),
    TextField<&P::smtpsendadr>("smtpmail"),
    FlagField<&P::smtptls>("smtptls "),
};
// clang-format on

void AddField(std::vector<std::string>& lines, const OvanoProperties& p, std::string_view key) {
  // The result is used without a null check, so only keys present in kFields may be passed.
  const SettingsField* field = FindSettingsField(key);
  lines.push_back(SettingsReply(key, field->get(p)));
}

void AddFields(std::vector<std::string>& lines, const OvanoProperties& p,
               std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) AddField(lines, p, key);
}

void AddControllers(std::vector<std::string>& lines, const OvanoProperties& p) {
  // This gives 254 lines, CCwl0001 to CCwl0254, so entry 0 of CCwlist is not part of the dump.
  for (int n = 1; n <= 254; ++n) lines.push_back(ControllerLine(p, n));
}

void AddMailFields(std::vector<std::string>& lines, const OvanoProperties& p) {
  AddFields(lines, p,
            {"smtpserv", "smtpport", "smtpuser", "smtppwd ", "smtpname", "smtpmail", "smtptls "});
}

}  // namespace

// Builds the body in UTF-16 and converts it to the 8-bit code page once at the end. The four
// header fields are always present, and cells are added only while they fit.
std::string OvanDataReply(const ConnectionDisplay& display) {
  std::u16string body = u"edit1=" + display.controller_connections + u";edit2=" +
                        display.hub_connections + u";row1=" + inttostr_def(display.rows, 0) +
                        u";col1=" + inttostr_def(display.cols, 0) + u";";
  const std::string prefix = SettingsReply("OvanData", "");
  // The "set OvanData " prefix shares the hub frame with the body, so cells may use only what
  // remains after it.
  const std::size_t frame_room = kHubMaxPayload - prefix.size();
  bool full = false;
  // Row 0 is the header row and is skipped. Once a cell does not fit, both loops end, so no later
  // cell follows an omitted one.
  for (int r = 1; r < display.rows && !full; ++r) {
    for (int c = 0; c < display.cols; ++c) {
      const std::u16string item =
          u"data" + inttostr_def(c, 2) + inttostr_def(r, 4) + u"=" + display.cell(c, r) + u";";
      // The soft limit is tested on the body before the item is added, so a body just under 65000
      // can pass the limit by one cell. The frame test counts the item itself.
      full = body.size() > kOvanDataSoftLimit || body.size() + item.size() > frame_room;
      if (full) break;
      body += item;
    }
  }
  return prefix + utf16_to_cp1252(body);
}

const SettingsField* FindSettingsField(std::string_view key) {
  for (const SettingsField& field : kFields)
    if (field.key == key) return &field;
  return nullptr;
}

std::string ControllerLine(const OvanoProperties& p, int n) {
  // The key is "CCwl" plus the 4-digit number, and the value is the controller's stored entry in
  // decimal.
  return SettingsReply("CCwl" + uni2utf(inttostr_def(n, 4)), Number(p.CCwlist[n]));
}

std::vector<std::string> LiveDumpLines(const OvanoProperties& p,
                                       const std::vector<std::u16string>& customers) {
  std::vector<std::string> lines;
  AddFields(lines, p,
            {"DBDir   ", "canport ", "vyr4port", "udpport ", "udpmask0", "udpmask1", "autoconn",
             "setclock", "setTAN  ", "Vyrnr   "});
  // "selcust " has no entry in kFields, so its line is built directly from CustomerSel.
  lines.push_back(SettingsReply("selcust ", Number(p.CustomerSel)));
  AddField(lines, p, "password");
  for (const std::u16string& entry : customers)
    lines.push_back(SettingsReply("Customer", uni2utf(entry)));
  AddControllers(lines, p);
  AddField(lines, p, "technic ");
  AddMailFields(lines, p);
  return lines;
}

std::vector<std::string> TempDumpLines(const OvanoProperties& p) {
  std::vector<std::string> lines;
  // Unlike the live dump, the technician flag is included in this opening group and is sent again
  // after the controllers.
  AddFields(lines, p,
            {"DBDir   ", "canport ", "vyr4port", "udpport ", "udpmask0", "udpmask1", "technic ",
             "autoconn", "setclock", "setTAN  ", "Vyrnr   "});
  AddControllers(lines, p);
  AddFields(lines, p, {"password", "technic "});
  AddMailFields(lines, p);
  return lines;
}

}  // namespace vyr4
