/*
 * Runs the start-up file-health sequence over one customer directory and turns what it finds into
 * operator lines. RunFileHealth opens the recording reader and the history store on the directory
 * and calls their checks in a fixed order. It hands each file set aside, each lost span and the
 * count of cleared texts to the line builders here, then passes each line to `say`. The checks'
 * own return values are dropped; only the lists and counts they return are reported.
 */
#include "server/can/canscan/file_health_run.h"

#include <filesystem>

#include "lib/basic/time_texts.h"
#include "lib/can/recording_listing.h"
#include "lib/text/convert.h"
#include "server/can/canscan/event_file_joins.h"

namespace vyr4 {
namespace {

std::u16string setAsideLine(const EventFiles::SetAside& file) {
  const std::u16string what =
      u"CAN-Scan Filehealth: " + utf2uni(file.path) +
      u" is named after a later month than the clock's and the newest recording's";
  // A file that stayed in place is still reported, but with no event count, since nothing was
  // moved.
  if (!file.moved) return what + u"; it could not be set aside";
  return what + u"; set aside in the folder damaged with its " +
         utf2uni(std::to_string(file.events)) + u" events";
}

std::u16string cutJoinLine(const std::string& earlier, const EventFiles::SetAside& file) {
  const std::u16string what = u"CAN-Scan Filehealth: " + utf2uni(file.path) + u" follows " +
                              utf2uni(earlier) + u", which lost its last events";
  if (!file.moved) return what + u"; it could not be set aside";
  return what + u"; set aside in the folder damaged with its " +
         utf2uni(std::to_string(file.events)) +
         u" events: what follows the earlier file's last event is derived again";
}

std::u16string lostSpanLine(const LostEventSpan& span) {
  std::u16string files;
  for (const EventFiles::SetAside& file : span.files) {
    // The first path gets no separator, so a span of one file shows just its path.
    files += (files.empty() ? u"" : u", ") + utf2uni(file.path);
  }
  std::u16string line =
      u"CAN-Scan Filehealth: " + files + u" held no whole event, and no recording is left of " +
      utf2uni(std::to_string(span.hoursGone)) + u" of the hours from " + logTimeText(span.from) +
      u" to " + logTimeText(span.to) + u": the events of those hours cannot be derived again";
  // Only the first file that stayed in place is named; any later ones in the span are not.
  for (const EventFiles::SetAside& file : span.files) {
    if (!file.moved) return line + u"; " + utf2uni(file.path) + u" could not be set aside";
  }
  // Reached only when every file in the span was moved.
  return line + u"; set aside in the folder damaged";
}

std::u16string cutTextsLine(const std::string& textPath, const TransportHistory::CutTexts& cut) {
  std::u16string line = u"CAN-Scan Filehealth: " + utf2uni(textPath);
  if (cut.cleared > 0) {
    line += u" ends at byte " + utf2uni(std::to_string(cut.textSize)) + u", before the texts of " +
            utf2uni(std::to_string(cut.cleared)) + u" transport records: their texts were cleared";
  }
  // With no cleared texts and result 5, the line reads "<path>: the other records' texts could not
  // be checked".
  if (cut.result == 5) {
    // The separator depends on whether the cleared clause came before: "; " after it, ": " right
    // after the path.
    line += cut.cleared > 0 ? u"; the" : u": the";
    line += u" other records' texts could not be checked";
  }
  return line;
}

}  // namespace

void RunFileHealth(TVyr4xCAN& can, TVyr4xFahrtDB& store, const std::string& dir,
                   const std::function<void(std::int32_t)>& step,
                   const std::function<void(const std::u16string&)>& say) {
  // Each step number reaches the caller before its phase begins, so the last one stored tells in
  // which phase an exception ended the run.
  step(3);
  can.caninit(dir, 0);
  step(4);
  (void)can.canfilehealth();
  step(5);
  store.fahrtdbinit(dir);
  step(6);
  // A later month's file would hold the event scanner, which follows the files by name; one the
  // recordings reach is no stray, whatever the clock says.
  const std::string newest = newestRecording(std::filesystem::path(dir) / canrecord::kFolder);
  // 0 is passed when there is no recording or its name yields no hour.
  const double newestData = newest.empty() ? 0 : hourFromRecordingPath(newest).value_or(0);
  for (const EventFiles::SetAside& file : store.setAsideLaterEventFiles(newestData)) {
    say(setAsideLine(file));
  }
  (void)store.eventfilehealth();
  // Filled by the join pass as an out-parameter; its spans are said only after every cut join's
  // lines.
  std::vector<LostEventSpan> lost;
  for (const CutEventJoin& join : SetAsideAfterCutEventJoins(can, store, &lost)) {
    for (const EventFiles::SetAside& file : join.setAside) say(cutJoinLine(join.earlier, file));
  }
  for (const LostEventSpan& span : lost) say(lostSpanLine(span));
  step(7);
  (void)store.fahrtdbfilehealth();
  // Texts that point past the end of a cut text file would show the bytes of newer texts.
  const TransportHistory::CutTexts cut = store.clearTextsPastEnd();
  // Nothing is said when no text was cleared and the result is not 5.
  if (cut.cleared > 0 || cut.result == 5) {
    // The text file's path is the store's data directory followed by kTextName.
    say(cutTextsLine(store.datadir() + TransportHistory::kTextName, cut));
  }
  step(8);
}

}  // namespace vyr4
