/*
 * Stores the check-in note in the ini section "Checkin" and reads it back. The note holds the
 * carrier text, the save flag, the completion day, the session, and numbered hex keys for each
 * content, typed line and report. Writing stops at the first value the ini will not take. Reading
 * builds a PendingCheckin only when the file is whole, every count and value is in range, the
 * carrier, save flag and session agree, and every numbered key decodes.
 */
#include "scanapp/main/pending_checkin.h"

#include <cmath>

#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"

namespace vyr4 {

namespace {

constexpr char16_t kSection[] = u"Checkin";
// More contents than a carrier holds mean a damaged file.
constexpr int kMaxContents = 10000;
// The day count of 31 December 9999: no later time is a completion.
constexpr double kLastDay = 2958466;
// The carrier text that is read back directly as -1 (no carrier) instead of being decoded by
// carrierOfHex.
constexpr char kNoCarrier[] = "FFFFFFFF";

std::optional<PendingCheckin> readWhole(const TVyr4xIni& ini) {
  // A file that stationFileWhole does not find whole gives nothing, before any value is read.
  if (!stationFileWhole(ini, kSection)) return std::nullopt;
  PendingCheckin pending;
  const std::string carrierText = ini.ReadRawString(kSection, u"CID", "");
  const auto carrier =
      carrierText == kNoCarrier ? std::optional<std::int32_t>(-1) : carrierOfHex(carrierText);
  const auto typed = wholeNumberOf(ini.ReadRawString(kSection, u"Typed", ""));
  // Only Reports falls back to "0" when its key is missing; Typed, Saving and Count fall back to
  // empty text.
  const auto reports = wholeNumberOf(ini.ReadRawString(kSection, u"Reports", "0"));
  const auto saving = wholeNumberOf(ini.ReadRawString(kSection, u"Saving", ""));
  const auto count = wholeNumberOf(ini.ReadRawString(kSection, u"Count", ""));
  const std::optional<DbSession> session = readSession(ini, kSection);
  // A missing Complete reads as -1, which the range check below rejects.
  pending.complete = ini.ReadFloat(kSection, u"Complete", -1);
  // Each count must lie in 0..kMaxContents and Saving must be 0 or 1. For example, Count 10001 or
  // Saving 2 makes the whole file count as damaged.
  if (!carrier || !saving || *saving < 0 || *saving > 1 || !count || *count < 0 ||
      *count > kMaxContents || !session || session->id < 0 || session->serverStart < 0 ||
      !std::isfinite(pending.complete) || pending.complete < 0 || pending.complete > kLastDay ||
      !typed || *typed < 0 || *typed > kMaxContents || !reports || *reports < 0 ||
      *reports > kMaxContents)
    return std::nullopt;
  // No carrier: only lines typed while no check-in was on the tab, or reports due.
  if (*carrier == -1 && (*saving != 0 || *count != 0 || (*typed == 0 && *reports == 0)))
    return std::nullopt;
  pending.carrier = *carrier;
  pending.saving = *saving == 1;
  pending.session = *session;
  // A save begins with contents and its completion time; a session commits only a save.
  if (pending.saving ? *count == 0 || pending.complete <= 0 : session->id != 0) return std::nullopt;
  for (std::int64_t i = 0; i < *count; ++i) {
    const auto index = static_cast<std::size_t>(i);
    const auto content =
        textOfHex(ini.ReadRawString(kSection, numberedKey(u"Content", index), "-"));
    const auto sub = textOfHex(ini.ReadRawString(kSection, numberedKey(u"Sub", index), "-"));
    const auto scanned =
        textOfHex(ini.ReadRawString(kSection, numberedKey(u"Scanned", index), "-"));
    // Only the content must be non-empty; an empty sub-carrier or scan time is kept as it is.
    if (!content || !sub || !scanned || content->empty()) return std::nullopt;
    pending.contents.push_back({*content, *sub, *scanned});
  }
  for (std::int64_t i = 0; i < *typed; ++i) {
    const auto line = textOfHex(
        ini.ReadRawString(kSection, numberedKey(u"Line", static_cast<std::size_t>(i)), "-"));
    if (!line || line->empty()) return std::nullopt;
    pending.typed.push_back(*line);
  }
  for (std::int64_t i = 0; i < *reports; ++i) {
    const auto report = textOfHex(
        ini.ReadRawString(kSection, numberedKey(u"Report", static_cast<std::size_t>(i)), "-"));
    if (!report || report->empty()) return std::nullopt;
    // Reports are written as hex of their UTF-16 form (utf2uni), so they are turned back into
    // UTF-8 here.
    pending.reports.push_back(uni2utf(*report));
  }
  return pending;
}

}  // namespace

std::u16string pendingCheckinFile(const std::u16string& iniDir) {
  // iniDir must already end with a separator; nothing is added between the folder and the name.
  return iniDir + u"Vyr4ScanApp_pending.ini";
}

bool WritePendingCheckin(const std::u16string& file, const PendingCheckin& pending,
                         std::string* reason) {
  TVyr4xIni ini;
  startStationFile(ini, file);
  // The && chain stops at the first write that fails, and every later write is skipped through
  // `written`.
  bool written = ini.WriteRawString(kSection, u"CID", carrierHex(pending.carrier)) &&
                 ini.WriteRawString(kSection, u"Saving", pending.saving ? "1" : "0") &&
                 ini.WriteFloat(kSection, u"Complete", pending.complete) &&
                 ini.WriteInteger(kSection, u"Count", static_cast<int>(pending.contents.size())) &&
                 writeSession(ini, kSection, pending.session);
  for (std::size_t i = 0; written && i < pending.contents.size(); ++i) {
    const PendingContent& c = pending.contents[i];
    written = ini.WriteRawString(kSection, numberedKey(u"Content", i), hexOfText(c.content)) &&
              ini.WriteRawString(kSection, numberedKey(u"Sub", i), hexOfText(c.subCarrier)) &&
              ini.WriteRawString(kSection, numberedKey(u"Scanned", i), hexOfText(c.scanned));
  }
  // Typed and Reports are written after the contents; the counts are cast to int for WriteInteger.
  written = written && ini.WriteInteger(kSection, u"Typed", static_cast<int>(pending.typed.size()));
  for (std::size_t i = 0; written && i < pending.typed.size(); ++i)
    written = ini.WriteRawString(kSection, numberedKey(u"Line", i), hexOfText(pending.typed[i]));
  written =
      written && ini.WriteInteger(kSection, u"Reports", static_cast<int>(pending.reports.size()));
  for (std::size_t i = 0; written && i < pending.reports.size(); ++i) {
    written = ini.WriteRawString(kSection, numberedKey(u"Report", i),
                                 hexOfText(utf2uni(pending.reports[i])));
  }
  if (!written) {
    // Only a failed value write gets this fixed reason; otherwise writeStationFile fills `reason`.
    if (reason != nullptr) *reason = "a value the note cannot hold";
    return false;
  }
  return writeStationFile(ini, kSection, reason);
}

std::optional<PendingCheckin> ReadPendingCheckin(const std::u16string& file, NoteState* state) {
  // readStationNote sets `state` and hands the opened ini to readWhole, which decides whether the
  // note is whole.
  return readStationNote<PendingCheckin>(file, state, readWhole);
}

bool RemovePendingCheckin(const std::u16string& file, std::string* reason) {
  return removeStationFile(file, reason);
}

}  // namespace vyr4
