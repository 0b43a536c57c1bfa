/*
 * Stores a form's bounds and window state in one INI section named after the form and reads them
 * back. Saving retries with a pause while the file cannot be updated. Restoring and maximising
 * pass the geometry through the placement rules before it is applied.
 */
#include "lib/window/form_placement.h"

#include <chrono>
#include <thread>

#include "lib/ini/ini_file.h"

namespace vyr4::window {

namespace {

// Each byte of the name becomes one UTF-16 code unit, so ASCII names keep their characters.
std::u16string sectionOf(const forms::Form& form) {
  const std::string& name = form.name();
  return std::u16string(name.begin(), name.end());
}

bool TrySave(const forms::Form& form, const std::u16string& iniFile) {
  TVyr4xIni ini(iniFile);
  const std::u16string section = sectionOf(form);
  const forms::Bounds b = form.bounds();
  // The && chain stops at the first failed write, and UpdateFile runs only after all five writes
  // succeeded; Close runs either way.
  const bool written = ini.WriteInteger(section, u"Top", b.top) && ini.WriteInteger(section, u"Left", b.left) &&
                       ini.WriteInteger(section, u"Width", b.width) &&
                       ini.WriteInteger(section, u"Height", b.height) &&
                       ini.WriteInteger(section, u"WindowsState", static_cast<int>(form.windowState()));
  const bool saved = written && ini.UpdateFile();
  ini.Close();
  return saved;
}

}  // namespace

bool SaveFormPlacement(const forms::Form& form, const std::u16string& iniFile, const Clock& clock,
                       std::uint32_t retryMs) {
  // Paced, and bounded by a count as well as by the clock: a clock that stands still (one driven
  // by the caller) never ends the retries by itself.
  constexpr std::uint32_t kPauseMs = 10;
  // One try plus one for each full pause: retryMs 1000 allows 101 tries, and retryMs 0 allows
  // exactly one.
  const std::uint32_t attempts = retryMs / kPauseMs + 1;
  const std::uint32_t start = clock.tick();
  for (std::uint32_t attempt = 1;; ++attempt) {
    if (TrySave(form, iniFile)) return true;
    // Unsigned subtraction gives the elapsed ticks even when the 32-bit tick wraps; no pause
    // follows the last try.
    if (attempt >= attempts || clock.tick() - start > retryMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
  }
}

void RestoreFormPlacement(forms::Form& form, const std::u16string& iniFile, const std::vector<Monitor>& monitors) {
  TVyr4xIni ini(iniFile);
  const std::u16string section = sectionOf(form);
  form.setTop(ini.ReadInteger(section, u"Top", form.bounds().top));
  form.setLeft(ini.ReadInteger(section, u"Left", form.bounds().left));
  form.setWidth(ini.ReadInteger(section, u"Width", form.bounds().width));
  form.setHeight(ini.ReadInteger(section, u"Height", form.bounds().height));
  const int state = ini.ReadInteger(section, u"WindowsState", static_cast<int>(form.windowState()));
  // A stored state outside 0..2 leaves the form's state unchanged.
  if (state >= 0 && state <= 2) form.setWindowState(static_cast<forms::WindowState>(state));
  // Runs after the size and state are set, so the correction works on the restored values.
  form.setBounds(keepOnMonitor(form.bounds(), monitors));
  ini.Close();
}

void MaximizeForm(forms::Form& form, const std::vector<Monitor>& monitors) {
  const Maximized result = maximizeOnMonitor(form.bounds(), monitors);
  if (result.setMaximized) form.setWindowState(forms::WindowState::kMaximized);
  form.setBounds(result.bounds);
}

}  // namespace vyr4::window
