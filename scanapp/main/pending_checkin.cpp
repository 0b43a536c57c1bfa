#include "scanapp/main/pending_checkin.h"

#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"
#include "scanapp/main/station_file_values.h"

namespace vyr4 {

namespace {

constexpr char16_t kSection[] = u"Checkin";
// More contents than a carrier holds mean a damaged file.
constexpr int kMaxContents = 10000;

}  // namespace

std::u16string pendingCheckinFile(const std::u16string& iniDir) {
  return iniDir + u"Vyr4ScanApp_pending.ini";
}

bool WritePendingCheckin(const std::u16string& file, const PendingCheckin& pending) {
  TVyr4xIni ini;
  startStationFile(ini, file);
  bool written = ini.WriteInteger(kSection, u"Carrier", pending.carrier) &&
                 ini.WriteFloat(kSection, u"Complete", pending.complete) &&
                 ini.WriteInteger(kSection, u"Count", static_cast<int>(pending.contents.size())) &&
                 writeSession(ini, kSection, pending.session);
  for (std::size_t i = 0; written && i < pending.contents.size(); ++i) {
    const PendingContent& c = pending.contents[i];
    written = ini.WriteRawString(kSection, numberedKey(u"Content", i), hexOfText(c.content)) &&
              ini.WriteRawString(kSection, numberedKey(u"Sub", i), hexOfText(c.subCarrier)) &&
              ini.WriteUnicodeString(kSection, numberedKey(u"Scanned", i), c.scanned);
  }
  return written && ini.UpdateFile();
}

std::optional<PendingCheckin> ReadPendingCheckin(const std::u16string& file) {
  TVyr4xIni ini;
  if (!ini.loadini(file)) return std::nullopt;
  PendingCheckin pending;
  pending.carrier = ini.ReadInteger(kSection, u"Carrier", -1);
  pending.complete = ini.ReadFloat(kSection, u"Complete", 0);
  const int count = ini.ReadInteger(kSection, u"Count", 0);
  const std::optional<DbSession> session = readSession(ini, kSection);
  if (pending.carrier == -1 || pending.complete <= 0 || count <= 0 || count > kMaxContents ||
      !session)
    return std::nullopt;
  pending.session = *session;
  for (int i = 0; i < count; ++i) {
    const auto index = static_cast<std::size_t>(i);
    const auto content =
        textOfHex(ini.ReadRawString(kSection, numberedKey(u"Content", index), "-"));
    const auto sub = textOfHex(ini.ReadRawString(kSection, numberedKey(u"Sub", index), "-"));
    if (!content || !sub || content->empty()) return std::nullopt;
    pending.contents.push_back(
        {*content, *sub, ini.ReadUnicodeString(kSection, numberedKey(u"Scanned", index), u"")});
  }
  return pending;
}

bool RemovePendingCheckin(const std::u16string& file) {
  return removeStationFile(file);
}

}  // namespace vyr4
