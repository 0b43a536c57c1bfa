/*
 * Carries out the main window's requests to the program: message boxes go through the Qt thread,
 * log lines and window placement go through the basic settings, and it also supplies the version
 * text and writes a heartbeat counter to an ini file.
 */
#include "server/app/ovano_host.h"

#include <QMessageBox>
#include <QString>

#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"
#include "lib/time/clock.h"
#include "lib/window/form_placement.h"
#include "lib/window/version_info.h"

namespace vyr4 {

OvanoHost::OvanoHost(TVyr4xBasic& basic, plat::EventLoop& loop,
                     std::function<void(std::function<void()>)> gui, std::function<void()> quit,
                     std::vector<window::Monitor> monitors)
    : basic_(basic),
      loop_(loop),
      gui_(std::move(gui)),
      quit_(std::move(quit)),
      monitors_(std::move(monitors)) {}

bool OvanoHost::ShowMessage(const std::u16string& text, std::function<void()> closed) {
  // Headless there is no Qt thread; false tells the caller that no box was shown and `closed` will
  // not run.
  if (!gui_) return false;
  gui_([this, text, closed = std::move(closed)]() mutable {
    QMessageBox::information(nullptr, QStringLiteral("Vyr4Ovano"), QString::fromStdU16String(text));
    // The box blocks the Qt thread until it is closed; `closed` is then posted back so that it
    // runs on the main loop.
    loop_.post(std::move(closed));
  });
  return true;
}

void OvanoHost::Log(const std::string& logName, const std::u16string& text) {
  basic_.logfile(utf2uni(logName), text);
}

void OvanoHost::RestoreForm(forms::Form& form) {
  window::RestoreFormPlacement(form, basic_.inifilename(), monitors_);
}

void OvanoHost::SaveForm(forms::Form& form) {
  window::SaveFormPlacement(form, basic_.inifilename(), systemClock());
}

std::u16string OvanoHost::Version() {
  return window::VersionInfo(u"Vyr4Ovano").version();
}

void OvanoHost::WriteHeartbeat(std::int32_t tick) {
  TVyr4xIni ini(basic_.inidir() + u"Vyr4HostSrv.ini");
  // The update is skipped when the key write fails; either failure gives the same log line.
  if (!ini.WriteInteger(u"OvanoWD", u"tick", tick) || !ini.UpdateFile()) {
    basic_.logfile(u"Kelvo4_Ovano", u"Ovano - heartbeat file not written");
  }
  ini.Close();
}

}  // namespace vyr4
