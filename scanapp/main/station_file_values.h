// The value encodings of the station's own small files (the check-in and the check-out steps
// kept over a restart): codes as hexadecimal UTF-8, so that any character a scanner types
// survives an INI file, carriers as the station shows them, numbered keys, whole numbers read
// strictly, the end mark of a whole file; and the writing, removal and setting aside of such a
// file, each failure with the system's reason. Pure functions and file access; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "lib/ini/ini_file.h"
#include "scanapp/db/content_table.h"

namespace vyr4 {

// `text` as UTF-8, each byte as two upper-case hexadecimal digits.
std::string hexOfText(const std::u16string& text);
// The text `hex` encodes; nothing when it is not whole pairs of upper-case hexadecimal digits.
std::optional<std::u16string> textOfHex(const std::string& hex);
// `name` followed by `index` ("Content3").
std::u16string numberedKey(const char16_t* name, std::size_t index);
// The whole number `text` is; nothing when it is none or has anything after it.
std::optional<std::int64_t> wholeNumberOf(const std::string& text);
// `ini` empty, writing to `file` (an old one is replaced whole).
void startStationFile(TVyr4xIni& ini, const std::u16string& file);
// Writes `ini` whole to its file, with the end mark as its last key in `section` (a file
// without it was cut short). False with the system's reason in `reason`.
[[nodiscard]] bool writeStationFile(TVyr4xIni& ini, std::u16string_view section,
                                    std::string* reason = nullptr);
// Whether `ini` ends with the end mark.
bool stationFileWhole(const TVyr4xIni& ini, std::u16string_view section);
// What reading a station file found.
enum class NoteState {
  kNone,     // no file
  kRead,     // a whole note
  kDamaged,  // a file that does not hold a whole note (torn, empty, a value out of range)
};
// The file's state before it is read: kNone when it is missing, kDamaged when it is there but
// cannot be loaded (empty, unreadable), else kRead with `ini` loaded.
NoteState loadStationFile(TVyr4xIni& ini, const std::u16string& file);
// The note `file` holds as `read` takes it from the loaded file (nothing: not a whole note);
// `state` (when given) tells what was found.
template <typename Note>
std::optional<Note> readStationNote(const std::u16string& file, NoteState* state,
                                    std::optional<Note> (*read)(const TVyr4xIni&)) {
  TVyr4xIni ini;
  NoteState found = loadStationFile(ini, file);
  std::optional<Note> note;
  if (found == NoteState::kRead) {
    note = read(ini);
    if (!note) found = NoteState::kDamaged;
  }
  if (state != nullptr) *state = found;
  return note;
}
// A carrier as the station shows it (at least four upper-case hexadecimal digits), and back:
// nothing for another form or for "no carrier" (FFFFFFFF).
std::string carrierHex(std::int32_t carrier);
std::optional<std::int32_t> carrierOfHex(const std::string& text);
// The server session that may still commit, as keys "Session" and "ServerStart" of `section`;
// nothing when either is not a whole number.
[[nodiscard]] bool writeSession(TVyr4xIni& ini, std::u16string_view section,
                                const DbSession& session);
std::optional<DbSession> readSession(const TVyr4xIni& ini, std::u16string_view section);
// Removes `file` when it is there; false with the system's reason when it is still there.
[[nodiscard]] bool removeStationFile(const std::u16string& file, std::string* reason = nullptr);
// Moves a damaged `file` into the folder "damaged" beside it under a free name (never over
// another file); the new path, or nothing when it could not be moved.
std::optional<std::u16string> setStationFileAside(const std::u16string& file);

}  // namespace vyr4
