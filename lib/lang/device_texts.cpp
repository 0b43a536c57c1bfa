/*
 * Builds language-independent texts for devices, drives, carriers and priority bytes straight from
 * raw numbers. Device names come from three inputs: shortdevstring takes an address and a type
 * byte, meddevstring takes a vyrdevice that fromBytes reads out of a stored reference, and dev2str
 * takes a device word with the zone in the high byte. The two type maps translate controller type
 * numbers into system type numbers and give -1 for unknown input.
 */
#include "lib/lang/device_texts.h"

#include <array>

#include "lib/text/convert.h"

namespace vyr4 {

namespace {

// The low 16 bits as 4 upper-case hexadecimal digits.
std::u16string hex4Text(std::uint32_t value) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string text(4, u'0');
  // Fills from the right, one nibble per digit: 0x1A2 gives "01A2". Bits above the low 16 are
  // never read.
  for (std::size_t i = 4; i-- > 0; value >>= 4) text[i] = kDigits[value & 0xF];
  return text;
}

// Names of the addresses that stand for a fixed participant, not a device.
const char16_t* fixedAddressName(std::uint8_t address) {
  switch (address) {
    case 0:
      return u"CC";
    case 240:
      return u"Ether";
    case 250:
      return u"SlvCC";
    case 251:
      return u"Prog";
    case 252:
      return u"PC";
    case 253:
      return u"CM";
    case 254:
      return u"GB";
    case 255:
      return u"all";
    default:
      return nullptr;
  }
}

// Any type not listed here gets "S".
const char16_t* devicePrefix(int type) {
  if (type == 6 || type == 53) return u"Eth";
  if (type >= 10 && type <= 13) return u"W";
  if (type == 14) return u"TRoot";
  if (type >= 15 && type <= 17) return u"V";
  if ((type >= 35 && type <= 37) || type == 39) return u"T";
  if (type == 52) return u"GB";
  if (type == 255) return u"D";
  return u"S";
}

}  // namespace

// Each field is one byte at a fixed offset; bytes 4 to 8 are not read.
vyrdevice vyrdevice::fromBytes(std::span<const std::uint8_t, kBytesRead> bytes) {
  vyrdevice d;
  d.device = bytes[kDeviceOffset];
  d.zone = bytes[kZoneOffset];
  d.controller = bytes[kControllerOffset];
  d.type = bytes[kTypeOffset];
  d.flag = bytes[kFlagOffset];
  return d;
}

std::u16string motstring(int drive) {
  if (drive >= 0 && drive <= 3) return u"Mot" + inttostr_def(drive, 0);
  if (drive >= 4 && drive <= 5) return u"Mag" + inttostr_def(drive - 4, 0);
  if (drive >= 6 && drive <= 13) return u"Zyl" + inttostr_def(drive - 6, 0);
  if (drive == 14) return u"Trap0";
  return u"???";
}

std::u16string CID_String(std::uint32_t carrier) {
  // Checked first, so 0xFFFF shows as "---" and not as "FFFF".
  if (carrier == 0xFFFFu || carrier == 0xFFFFFFFFu) return u"---";
  if (carrier < 0x10000u) return hex4Text(carrier);
  // 0x12345 gives "...2345".
  return u"..." + hex4Text(carrier & 0xFFFFu);
}

std::u16string Prio_String(std::uint8_t value) {
  // 0x3A gives "S: 3 R: 10".
  return u"S: " + inttostr_def(value >> 4, 0) + u" R: " + inttostr_def(value & 0x0F, 0);
}

std::u16string Speed_String(std::uint8_t value) {
  return Prio_String(value);
}

std::u16string RS2Str(std::uint8_t value) {
  // The lowest set bit wins: 0x06 gives "B".
  for (int bit = 0; bit < 8; ++bit) {
    if ((value & (1u << bit)) != 0) return std::u16string(1, static_cast<char16_t>(u'A' + bit));
  }
  return {};
}

std::u16string shortdevstring(std::uint8_t address, std::uint8_t type, bool keepHighBit) {
  // The named fixed addresses return here; 241 to 249 go on to the arithmetic below.
  if (const char16_t* name = fixedAddressName(address)) return name;
  int adr = address;
  int typ = type;
  // 245 becomes type 6 with address 5, so "Eth5".
  if (adr > 239) {
    typ = 6;
    adr -= 240;
  } else if (!keepHighBit && typ == 255) {
    if (adr >= 128) {
      typ = 10;
      adr -= 128;
    } else {
      typ = 20;
    }
  }
  // Clears bit 7 for the W, TRoot and V types: type 11 with address 130 gives "W2"; with
  // keepHighBit it stays "W130".
  if (!keepHighBit && typ >= 10 && typ <= 17) adr &= 0x7F;
  return devicePrefix(typ) + inttostr_def(adr, 0);
}

std::u16string meddevstring(const vyrdevice& d) {
  const int a = d.device;
  const int z = d.zone;
  const int c = d.controller;
  // Device 255 gives "NC" whatever the zone and controller.
  if (a == 255) return u"NC";
  if (c == 0) return (z != 0 || a == 0) ? u"Kelvo" : u"Bldg" + inttostr_def(a, 0);
  if (z == 0 && a == 0) return u"CC" + inttostr_def(c, 0);
  // With zone 0 the prefix is empty and the text starts with a blank: device 5 gives " S5".
  const std::u16string prefix = z != 0 ? u"Z" + inttostr_def(z, 0) : std::u16string();
  if (a == 253) return prefix + u" CM  ";
  if (a == 254) return prefix + u" Root";
  if (a >= 128) return prefix + u" W" + inttostr_def(a - 128, 0);
  // Type 39 counts as a transfer only when the flag byte is 0.
  const bool transfer = (d.type >= 35 && d.type <= 37) || (d.type == 39 && d.flag == 0);
  return prefix + (transfer ? u" T" : u" S") + inttostr_def(a, 0);
}

std::u16string dev2str(std::uint16_t device, std::uint16_t reference, std::uint8_t type,
                       bool withZone) {
  // Device 0x0305 with withZone gives "Z3 " and then "S5" or "T5".
  std::u16string text = withZone ? u"Z" + inttostr_def(device >> 8, 0) + u" " : std::u16string();
  const int b = device & 0xFF;
  if (b == 0) return text + u"CC";
  if (b == 255) return text + u"---";
  if (b == 1) return text + u"R1";
  // "S" when the device word equals the reference or the type is 20, "T" otherwise.
  return text + ((device == reference || type == 20) ? u"S" : u"T") + inttostr_def(b, 0);
}

int statCCTyp2VyrTyp(int controllerType) {
  static constexpr std::array<int, 30> kSystemType = {
      23, 41, 40, 21, 20, 33, 27, 28, 26, 37,  // 0..9
      29, 30, 45, 22, 44, 32, 42, 43, 24, 25,  // 10..19
      46, 38, 34, 36, 35, 39, 10, 47, 50, 49,  // 20..29
  };
  // The range check comes before indexing, so any number outside 0 to 29 gives -1.
  if (controllerType < 0 || controllerType >= static_cast<int>(kSystemType.size())) return -1;
  return kSystemType[static_cast<std::size_t>(controllerType)];
}

int weicheCCTyp2VyrTyp(int controllerType) {
  switch (controllerType) {
    case 0:
      return 12;
    case 1:
      return 13;
    case 2:
      return 11;
    default:
      return -1;
  }
}

}  // namespace vyr4
