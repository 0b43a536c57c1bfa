// Saving and restoring a form's placement in the program's own INI file: one section per
// form, named after it, with "Top", "Left", "Width", "Height" and "WindowsState".
// Thread: the GUI (form owner's) thread.
#pragma once

#include <string>
#include <vector>

#include "lib/time/clock.h"
#include "lib/window/placement.h"
#include "platform/forms/form.h"

namespace vyr4::window {

// Writes the form's placement, retrying every 10 ms while the file cannot be written (another
// program may hold it, the disk may be full) until `retryMs` have passed on `clock` or as many
// tries as fit in them were made; then gives up silently. True when saved.
bool SaveFormPlacement(const forms::Form& form, const std::u16string& iniFile, const Clock& clock,
                       std::uint32_t retryMs = 1000);

// Applies the saved placement (each value defaults to the form's current one; the window
// state last) and then keeps the form on its monitor.
void RestoreFormPlacement(forms::Form& form, const std::u16string& iniFile, const std::vector<Monitor>& monitors);

// Fills the monitor that holds the form (see maximizeOnMonitor).
void MaximizeForm(forms::Form& form, const std::vector<Monitor>& monitors);

}  // namespace vyr4::window
