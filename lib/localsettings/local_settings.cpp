/*
 * Reads and writes a client's INI settings with a retried file rewrite. localsettings maps the
 * record to fixed keys of one section, using a fresh engine for each attempt. LocalSettingsSession
 * instead holds one engine across open, read and write steps, and only a close rewrites the file.
 */
#include "lib/localsettings/local_settings.h"

namespace vyr4 {

namespace {

constexpr char16_t kSection[] = u"Local";
constexpr char16_t kFreeSection[] = u"rwLocal";

}  // namespace

bool localsettings(const std::u16string& iniFile, LocProperties& record, bool write,
                   std::uint64_t workstationId, const Clock& clock) {
  // One attempt loads the file afresh, reads or writes the keys and rewrites the file.
  const auto attempt = [&] {
    TVyr4xIni ini(iniFile);
    if (write) {
      ini.WriteUnicodeString(kSection, u"hostaddress", record.hostaddress);
      ini.WriteInteger(kSection, u"vyr4port", record.vyr4port);
      ini.WriteInteger(kSection, u"lang1", record.lang1);
      ini.WriteInteger(kSection, u"lang2", record.lang2);
      ini.WriteInteger(kSection, u"histagealert", record.histagealert);
    } else {
      record.hostaddress = ini.ReadUnicodeString(kSection, u"hostaddress", u"none");
      record.vyr4port = ini.ReadInteger(kSection, u"vyr4port", 6162);
      // The cast keeps only the low 8 bits, so a stored 300 reads as language 44.
      record.lang1 = static_cast<std::uint8_t>(ini.ReadInteger(kSection, u"lang1", 0));
      record.lang2 = static_cast<std::uint8_t>(ini.ReadInteger(kSection, u"lang2", 0));
      record.histagealert = ini.ReadInteger(kSection, u"histagealert", 15);
      record.clientid = workstationId;
    }
    // Rewrites even on a read, so a file that cannot be written makes a read return false too.
    return ini.UpdateFile();
  };
  return retryUntil(attempt, clock, kLocalSettingsRetryMs);
}

bool vgllocprop(const LocProperties& a, const LocProperties& b) {
  return a.hostaddress == b.hostaddress && a.vyr4port == b.vyr4port && a.clientid == b.clientid;
}

bool LocalSettingsSession::rwlocalsettings(const std::u16string& iniFile, const std::u16string& key,
                                           std::u16string& value, int mode, const Clock& clock) {
  // Opening replaces any held engine without calling UpdateFile on it.
  if (mode == kOpen) {
    held_ = std::make_unique<TVyr4xIni>(iniFile);
    return true;
  }
  if (!held_) return false;
  if (mode == kWrite) return held_->WriteUnicodeString(kFreeSection, key, value);
  if (mode == kRead) {
    // The value passed in serves as the default when the key is absent.
    value = held_->ReadUnicodeString(kFreeSection, key, value);
    return true;
  }
  const bool updated =
      retryUntil([&] { return held_->UpdateFile(); }, clock, kLocalSettingsRetryMs);
  // The engine is dropped even when the rewrite failed, so any later step needs a new open.
  held_.reset();
  return updated;
}

}  // namespace vyr4
