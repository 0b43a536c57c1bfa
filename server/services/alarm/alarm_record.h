// The alarm table of the alarm manager: 1000 alarms (`vyr4Alarm`, the number is the index),
// with the per-alarm marks the send cycle and the popups consume. The alarms in use form an
// unbroken run from entry 0; the first entry without a name ends it.
//
// `forEachAlarmField` lists the stored fields in their one order (the alarm file's keys and
// the definition line of the hub protocol), so the file, the protocol and the text limits
// cannot drift apart.
// Plain data; the alarm manager's lock guards it.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace vyr4::alarm {

inline constexpr int kAlarmCount = 1000;
inline constexpr int kZoneCount = 256;

// Bits of `almstate`.
namespace almstate {
inline constexpr std::uint32_t kOn = 1;
inline constexpr std::uint32_t kMailSent = 2;
inline constexpr std::uint32_t kZoneDone = 4;
inline constexpr std::uint32_t kOutputDone = 8;
inline constexpr std::uint32_t kPopupRaised = 16;
}  // namespace almstate

using ZoneSet = std::bitset<kZoneCount>;
using AlarmSet = std::bitset<kAlarmCount>;

// The popup part of an alarm, kept and copied as one record.
struct vyr4Popup_struct {
  std::string popuptxt;  // 8-bit, as received
  std::uint32_t popupcolor0 = 0;
  std::uint32_t popupcolor1 = 0;
  std::uint8_t popupsize = 0;  // 0: no popup
  bool popupautoconfirm = false;
  std::string addresslist;  // entries of 18 characters: "0x" + 16 hex digits

  bool operator==(const vyr4Popup_struct&) const = default;
};

struct vyr4Alarm {
  std::u16string name;  // empty: a free entry
  bool active = false;
  std::uint8_t triggertyp = 0;
  std::uint32_t trigger = 0;
  std::uint16_t indevnr = 0;
  std::uint8_t activestate = 0;
  ZoneSet zonelist;
  std::uint16_t aksdevnr = 0;
  bool aksalmactive = false;
  std::uint32_t aksnr = 0;
  std::uint8_t almtyp = 0;
  std::uint8_t stopmode = 0;
  std::uint8_t startmode = 0;
  std::u16string emailadr;
  std::u16string emailbetr;
  std::u16string emailtxt;
  std::uint32_t interval = 0;  // minutes
  vyr4Popup_struct popup;

  // Run-time, never stored.
  std::uint32_t almstate = 0;
  double stateTime = 0.0;        // last switch-on or repeat (days)
  std::uint64_t transition = 0;  // number of the current transition (mail results)

  bool operator==(const vyr4Alarm&) const = default;
};

// The stored fields in file order. `visit(key, field)` is called with a reference of the
// field's own type: std::u16string (wide text), std::string (bytes), bool, std::uint8_t,
// std::uint16_t, std::uint32_t or ZoneSet.
template <class Alarm, class Visit>
void forEachAlarmField(Alarm& a, Visit&& visit) {
  visit(u"name", a.name);
  visit(u"active", a.active);
  visit(u"triggertyp", a.triggertyp);
  visit(u"trigger", a.trigger);
  visit(u"indevnr", a.indevnr);
  visit(u"activestate", a.activestate);
  visit(u"zonelist", a.zonelist);
  visit(u"aksdevnr", a.aksdevnr);
  visit(u"aksalmactive", a.aksalmactive);
  visit(u"aksnr", a.aksnr);
  visit(u"almtyp", a.almtyp);
  visit(u"stopmode", a.stopmode);
  visit(u"startmode", a.startmode);
  visit(u"emailadr", a.emailadr);
  visit(u"emailbetr", a.emailbetr);
  visit(u"emailtxt", a.emailtxt);
  visit(u"interval", a.interval);
  visit(u"popuptxt", a.popup.popuptxt);
  visit(u"popupcolor0", a.popup.popupcolor0);
  visit(u"popupcolor1", a.popup.popupcolor1);
  visit(u"popupsize", a.popup.popupsize);
  visit(u"popupautoconfirm", a.popup.popupautoconfirm);
  visit(u"addresslist", a.popup.addresslist);
}

// Size limits of the texts a client sets ("setalarm"), in bytes as the file stores them
// (UTF-8 for the wide texts), so that one definition line and the popup list each fit a hub
// frame and 1000 alarms with every text at its limit fit the INI engine's 4 MiB. The alarm
// file's own texts are kept as they are.
inline constexpr std::size_t kNameBytes = 64;
inline constexpr std::size_t kEmailAddressBytes = 254;
inline constexpr std::size_t kEmailSubjectBytes = 128;
inline constexpr std::size_t kEmailTextBytes = 960;
inline constexpr std::size_t kPopupTextBytes = 1000;
inline constexpr std::size_t kAddressEntryBytes = 18;
inline constexpr std::size_t kAddressListBytes = 50 * kAddressEntryBytes;

// The limit of a text field a client sets, by its key; 0 for a key that is no text field.
constexpr std::size_t ClientTextLimit(std::u16string_view key) {
  if (key == u"name") return kNameBytes;
  if (key == u"emailadr") return kEmailAddressBytes;
  if (key == u"emailbetr") return kEmailSubjectBytes;
  if (key == u"emailtxt") return kEmailTextBytes;
  if (key == u"popuptxt") return kPopupTextBytes;
  if (key == u"addresslist") return kAddressListBytes;
  return 0;
}

// A text field's value as a client sets it: CR, LF and NUL blanked (the file is line-based;
// recipient and subject become mail headers) and cut to the field's limit without splitting
// a character. Other keys' values are left alone.
void LimitClientText(std::u16string_view key, std::u16string& text);
void LimitClientText(std::u16string_view key, std::string& text);

// The table and its marks.
struct AlarmTable {
  std::array<vyr4Alarm, kAlarmCount> alarms{};
  AlarmSet recordWanted;   // the definition line is to be sent
  AlarmSet stateWanted;    // the state line is to be sent
  AlarmSet outputPending;  // the output command is to be (re)sent
  AlarmSet popupShown;     // the popup is up

  // The number of the first entry without a name; kAlarmCount when every entry has one.
  int FirstFree() const;
};

}  // namespace vyr4::alarm
