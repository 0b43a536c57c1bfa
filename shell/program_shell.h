// The program shell: how every program of the system runs. With a display (DISPLAY,
// WAYLAND_DISPLAY or a Qt platform chosen by QT_QPA_PLATFORM) Qt owns the main thread and shows
// the program's main form, and the program's own loop runs on a thread beside it; without one,
// or with "--headless" anywhere among the arguments, the loop runs on the main thread and the
// memos print their lines on standard output. SIGTERM and SIGINT ask the main form to close,
// as the operator does; an exception that escapes an event handler is reported and the loop
// goes on. The process exits with status 0.
//
//   int main(int argc, char** argv) { return RunProgram(argc, argv, makeMyProgram); }
//
// Thread: RunProgram on the process's main thread, before any other thread starts; the
// program's methods on its loop's thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/window/placement.h"
#include "platform/forms/form.h"
#include "platform/forms/memo.h"
#include "platform/loop/event_loop.h"

namespace vyr4 {

// The command line after the program name, with "--headless" taken out.
struct ProgramOptions {
  bool headless = false;
  std::vector<std::u16string> args;
};

// Reads the arguments and the environment (see above).
ProgramOptions ParseProgramOptions(int argc, const char* const* argv);

// What a program gets from the shell when it is made (on the main thread).
struct ShellContext {
  plat::EventLoop& loop;
  std::function<void(std::function<void()>)> gui;  // runs work on the Qt thread; empty headless
  std::function<void()> quit;                      // ends the program's loop (and Qt's)
  std::vector<window::Monitor> monitors;           // Qt's screens; empty headless
  std::function<void(bool visible)> showWindow;    // shows or hides the main window; empty headless
  ProgramOptions options;
};

// The part of a program that lives on its loop.
class ShellProgram {
 public:
  virtual ~ShellProgram() = default;
  // The main window: shown with a display; the signals ask it to close.
  virtual forms::Form& MainForm() = 0;
  // Window creation and first activation, the first work on the loop. `headless`: print the
  // memos (PrintMemoLine).
  virtual void Open(bool headless) = 0;
  // An exception escaped a handler on the loop: its line (see loop_guard.h) for the operator.
  virtual void ReportException(const std::u16string& line) = 0;
  // Further forms with a view of their own (dialogs, shown while their model is visible).
  virtual std::vector<forms::Form*> DialogForms() { return {}; }
  // True when the views follow their forms' visible and modal flags and send every key
  // press and mouse move to the form (FormView::followForm).
  virtual bool ViewsFollowForms() { return false; }
  // False when a thread of the program did not end by its deadline: the process then ends at
  // once instead of waiting for it again while the program's objects are destroyed.
  virtual bool EndedCleanly() { return true; }
};

using ProgramFactory = std::function<std::unique_ptr<ShellProgram>(ShellContext context)>;

int RunProgram(int argc, char** argv, const ProgramFactory& make);

// A program that cannot start says why in a window too, when it would run with one: an error
// box with `text` and the title `program`, closed by the operator. Headless it does nothing.
void ShowStartRefusal(int argc, char** argv, const std::string& program, const std::string& text);

// Headless memo output: the memo's name, ": " and the line, flushed at once.
void PrintMemoLine(const std::string& memo, const std::u16string& line);

}  // namespace vyr4
