// The end of a Qt program that shows form views.
//
// A form view leaves its window's close button to the program (the close request goes to the
// program's loop), and QApplication::quit first asks every window to close, so a program
// that has decided to end would stay in Qt's event loop with its window frozen.
// `EndApplication` ends Qt's event loop (and any modal loop inside it) whatever the windows say.
// Thread: any thread. Called before Qt's loop runs, the loop ends as soon as it starts.
#pragma once

namespace vyr4::qtview {

void EndApplication(int code = 0);

}  // namespace vyr4::qtview
