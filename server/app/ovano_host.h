// The program around the central server's main window: log files, window placement, the
// heartbeat file, the version text, message boxes and the end of the program, each either
// through the Qt window (with a display) or as plain output (headless).
// Thread: the main loop's thread, except where noted.
#pragma once

#include <functional>
#include <vector>

#include "lib/basic/vyr4x_basic.h"
#include "lib/window/placement.h"
#include "platform/loop/event_loop.h"
#include "server/core/main/main_window_host.h"

namespace vyr4 {

class OvanoHost : public MainWindowHost {
 public:
  // `gui`: runs work on the Qt thread (empty when headless). `quit`: ends the program.
  OvanoHost(TVyr4xBasic& basic, plat::EventLoop& loop,
            std::function<void(std::function<void()>)> gui, std::function<void()> quit,
            std::vector<window::Monitor> monitors);

  bool ShowMessage(const std::u16string& text, std::function<void()> closed) override;
  void Log(const std::string& logName, const std::u16string& text) override;
  void RestoreForm(forms::Form& form) override;
  void SaveForm(forms::Form& form) override;
  std::u16string Version() override;
  void WriteHeartbeat(std::int32_t tick) override;
  void Quit() override { quit_(); }

 private:
  TVyr4xBasic& basic_;
  plat::EventLoop& loop_;
  std::function<void(std::function<void()>)> gui_;
  std::function<void()> quit_;
  std::vector<window::Monitor> monitors_;
};

}  // namespace vyr4
