/*
 * Builds the object and forwards placement, language, workstation id, local-settings and
 * remembered-login calls to their modules, supplying the cached folders, file names and clock_.
 * The constructor loads the language texts before it calls VerInfo. Both steps call homedir(), so
 * the executable's folder and name are cached from construction on. saveform and localsettings
 * read time through clock_, which setClock can redirect.
 */
#include "lib/basic/vyr4x_basic.h"

#include "lib/window/form_placement.h"

#include "lib/basic/directories.h"
#include "lib/localsettings/remembered_login.h"
#include "lib/users/workstation_id.h"

namespace vyr4 {

TVyr4xBasic::TVyr4xBasic() {
  lang_.loadInitial(languageDirs());
  VerInfo();
}
TVyr4xBasic::~TVyr4xBasic() = default;

// --- version texts and window placement (lib/window) ---

void TVyr4xBasic::VerInfo() {
  homedir();  // also learns the program's name
  versionInfo_ = window::VersionInfo(programName_);
}

void TVyr4xBasic::saveform(const forms::Form& form) {
  // Saving needs the clock, while restoring and maximizing work from monitors_, which setMonitors
  // replaces.
  window::SaveFormPlacement(form, inifilename(), *clock_);
}

void TVyr4xBasic::restoreform(forms::Form& form) {
  window::RestoreFormPlacement(form, inifilename(), monitors_);
}

void TVyr4xBasic::maximizeform(forms::Form& form) { window::MaximizeForm(form, monitors_); }

bool TVyr4xBasic::FormMoveSize(forms::Form& form, bool senderIsForm, bool leftButton, int x, int y) {
  // mouseMove edits a copy of the bounds. setBounds runs only when the copy changed, and the
  // cursor is stored so moveSizeCursor() can report it.
  forms::Bounds bounds = form.bounds();
  const auto result = moveSize_.mouseMove(bounds, senderIsForm, leftButton, x, y);
  if (!(bounds == form.bounds())) form.setBounds(bounds);
  moveSizeCursor_ = result.cursor;
  form.setCursor(result.cursor);
  return result.dragging;
}

// --- language texts (lib/lang) ---

LanguageDirs TVyr4xBasic::languageDirs() {
  // The main files' folder comes first and the override folder second.
  return {textPath(homedir()), textPath(inidir())};
}

int TVyr4xBasic::loadlang(std::uint8_t primary, std::uint8_t fallback) {
  return lang_.loadlang(languageDirs(), primary, fallback);
}

// --- user records, local settings and remembered login (lib/users, lib/localsettings) ---

std::uint64_t TVyr4xBasic::calcid() {
  // 0 marks "not yet computed". If workstationId itself yields 0, it is asked again on the next
  // call.
  if (workstationId_ == 0) {
    workstationId_ = workstationId(kMachineIdFile, textPath(inidir()) / kStoredWorkstationIdFile);
  }
  return workstationId_;
}

bool TVyr4xBasic::localsettings(LocProperties& record, bool write) {
  // The workstation id is computed only for a read; a write passes 0.
  return vyr4::localsettings(inifilename(), record, write, write ? 0 : calcid(), *clock_);
}

bool TVyr4xBasic::rwlocalsettings(const std::u16string& key, std::u16string& value, int mode) {
  return localSession_.rwlocalsettings(inifilename(), key, value, mode, *clock_);
}

bool TVyr4xBasic::getaktlogin(std::u16string& name, std::uint32_t& digest) {
  return vyr4::getaktlogin(inidir() + kRememberedLoginFile, name, digest);
}

bool TVyr4xBasic::setlogintime(double t) {
  // The login time is stored as StundenString text, whose hours are not wrapped at 24.
  return vyr4::setlogintime(inidir() + kRememberedLoginFile, StundenString(t));
}

}  // namespace vyr4
