// Control-code sequences in language texts: a backslash followed by "n" stands for LF, followed
// by "r" for CR.
// Thread: any thread (pure function).
#pragma once

#include <string>

namespace vyr4 {

// Replaces every "\n" by LF and every "\r" by CR, left to right, until none is left; other
// backslashes stay.
void steuercodereplace(std::u16string& text);

}  // namespace vyr4
