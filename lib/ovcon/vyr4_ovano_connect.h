// TOvCon: the hub connection of the scan program and the scheduler host, a hidden form
// ("OvCon") holding a TCP client wired to a hub client component (IPPort with OvConnect), a
// second pair configured alongside (IPPort2 with OvConnect2) and the 1 s LoginRefresh timer.
// On top of the link it logs the workstation's remembered login in at the central server's
// user service, decodes the profile that comes back and reports user activity.
//
// Programs bind their handlers to the four events of OvConnect, set host, port and client
// type, connect, and send text messages through the form.
//
// Owns both links, both components and the timer (driven by the given loop). Login and
// activity payloads carry the password digest: they are never logged.
// Thread: the loop's thread (socket events, the timer and every call of the program).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/hubclient/hub_client_link.h"
#include "lib/hubclient/vyr4x_ovconnect.h"
#include "lib/time/clock.h"
#include "lib/users/user_records.h"
#include "platform/forms/form.h"
#include "platform/forms/loop_timer_driver.h"
#include "platform/forms/timer.h"
#include "platform/loop/event_loop.h"

namespace vyr4 {

class TOvCon : public forms::Form {
 public:
  static constexpr char16_t kNoLogin[] = u"no login";

  explicit TOvCon(plat::EventLoop& loop, const Clock& clock = systemClock());
  ~TOvCon() override;

  // Application name sent with every activity message (UTF-8 of the text).
  void SetAppName(std::u16string_view name);
  // Remote host (then port) of IPPort and IPPort2, each only while it is disconnected: false
  // as soon as one is not, or refuses the value (a port outside 0..65535).
  bool SetHost(std::u16string_view host);
  bool SetPort(int port);
  void SetClientType(int type) { OvConnect.ClTyp = type; }
  void SetIsServer(bool isServer);

  // Connects IPPort (keep-alive every 1000 ms, linger on); failures come as OnError or as a
  // missing OnConnectionAvailable.
  void Connect();
  // Ends IPPort's link; OnDisconnected follows from the socket.
  void Disconnect();

  // A text frame to connection `destination`; only when identified (state 3).
  bool SendData(std::string_view text, std::uint16_t destination);
  // An end notice (message type 4, no data) of a host: with connection 0 it asks the hub to be
  // told of ends, with n it has let go of n. Only when identified.
  bool SendEndNotice(std::uint16_t connection);
  // Marks a login pending; sends it when identified and then remembers name and digest as the
  // login last sent.
  bool SendLogin(std::u16string_view name, std::uint32_t digest);
  // The user service's answer to a login: clears the pending mark, stores the profile (an
  // empty payload keeps the previous one) and takes the last login sent as the current
  // login when the profile is active ("no login" otherwise).
  vyruserprofil DecodeUserProfile(std::string_view payload);
  // Reports activity under the current login; only when identified.
  bool SendActivity(std::u16string_view text);
  void MarkActivity() { activity_ = true; }

  // The LoginRefresh tick: logs the remembered login in when its name differs from the one
  // last sent (a changed digest alone sends nothing), every fourth such tick; stores the login time
  // every sixth tick after user activity.
  void LoginRefreshTimer();

  const std::u16string& currentLogin() const { return currentLogin_; }
  std::uint32_t currentDigest() const { return currentDigest_; }
  bool loginPending() const { return pending_; }

  // Declared before the links, which refer to them.
  TVyr4xOvConnect OvConnect;
  TVyr4xOvConnect OvConnect2;
  forms::Timer LoginRefresh{"LoginRefresh", 1000, true};

 private:
  struct Remote {
    std::string host;
    std::uint16_t port = 0;
  };

  bool identified() const { return OvConnect.Connected() == 3; }
  bool busy(HubClientLink& link) {
    return link.socket().state() != plat::TcpClient::State::kDisconnected;
  }
  // "ClID=" and the workstation identifier in 16 hexadecimal digits.
  std::string clientIdField();

  const Clock& clock_;
  HubClientLink IPPort;
  HubClientLink IPPort2;
  forms::LoopTimerDriver timerDriver_;
  Remote remote_[2];

  std::u16string lastSentName_;
  std::uint32_t lastSentDigest_ = 0;
  std::u16string currentLogin_ = kNoLogin;
  std::uint32_t currentDigest_ = 0;
  bool pending_ = false;
  bool activity_ = false;
  std::string appName_ = "unknown App";
  vyruserprofil profile_;
  int loginCounter_ = 0;     // ticks with a differing remembered login
  int activityCounter_ = 0;  // ticks since the last reset
};

}  // namespace vyr4
