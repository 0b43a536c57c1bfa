/*
 * Wraps two hub links in a hidden form. Every send goes out on IPPort through OvConnect, while
 * IPPort2 only receives host, port, server flag and keep-alive off. Each send first sets
 * OvConnect.ConID and then needs OvConnect state 3. SendLogin records the name and digest sent,
 * and DecodeUserProfile makes them the current login on an active profile. The 1 s timer polls the
 * remembered login and stores the login time after marked activity.
 */
#include "lib/ovcon/vyr4_ovano_connect.h"

#include <cstdio>

#include "lib/text/convert.h"
#include "lib/users/profile_string.h"
#include "lib/users/workstation_id.h"

namespace vyr4 {

namespace {

// The counters are post-incremented before the comparison. A login therefore falls due on the
// fourth differing tick (counter 3), and the activity reset on the sixth tick (counter 5).
constexpr int kLoginDueAfter = 2;     // a login falls due when the counter was above this
constexpr int kActivityDueAfter = 4;  // both counters reset when this counter was above this

// Gives eight upper-case hexadecimal digits with leading zeros, so 0xABC gives "00000ABC"; the
// buffer holds the 8 digits plus the terminator.
std::string hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

TOvCon::TOvCon(plat::EventLoop& loop, const Clock& clock)
    : forms::Form("OvCon", u"OvCon", forms::Bounds{}),
      OvConnect(clock),
      OvConnect2(clock),
      clock_(clock),
      IPPort(loop, OvConnect),
      IPPort2(loop, OvConnect2),
      timerDriver_(loop) {
  plat::TcpOptions second;
  second.keepAlive = false;
  IPPort2.socket().setOptions(second);
  LoginRefresh.setOnTimer([this] { LoginRefreshTimer(); });
  timerDriver_.bind(LoginRefresh);
}

TOvCon::~TOvCon() = default;

void TOvCon::SetAppName(std::u16string_view name) {
  appName_ = uni2utf(name);
}

bool TOvCon::SetHost(std::u16string_view host) {
  HubClientLink* links[] = {&IPPort, &IPPort2};
  // Stops at the first busy link, so IPPort may already hold the new host when IPPort2 refuses it.
  for (int i = 0; i < 2; ++i) {
    if (busy(*links[i])) return false;
    remote_[i].host = uni2utf(host);
  }
  return true;
}

bool TOvCon::SetPort(int port) {
  HubClientLink* links[] = {&IPPort, &IPPort2};
  for (int i = 0; i < 2; ++i) {
    // A port out of range fails before either link changes; a busy IPPort2 leaves IPPort's new
    // port already set.
    if (busy(*links[i]) || port < 0 || port > 65535) return false;
    remote_[i].port = static_cast<std::uint16_t>(port);
  }
  return true;
}

void TOvCon::SetIsServer(bool isServer) {
  OvConnect.IsServer = isServer;
  OvConnect2.IsServer = isServer;
}

void TOvCon::Connect() {
  plat::TcpOptions options;
  options.keepAlive = true;
  options.keepAliveTime = std::chrono::milliseconds(1000);
  options.linger = true;
  IPPort.socket().setOptions(options);
  (void)IPPort.connect(remote_[0].host, remote_[0].port);
}

void TOvCon::Disconnect() {
  IPPort.disconnect();
}

bool TOvCon::SendData(std::string_view text, std::uint16_t destination) {
  OvConnect.ConID = destination;
  if (!identified()) return false;
  return IPPort.send(OvConnect.dataout(std::string(text)));
}

bool TOvCon::SendEndNotice(std::uint16_t connection) {
  OvConnect.ConID = connection;
  if (!identified()) return false;
  return IPPort.send(OvConnect.typeout(hubmsg::kEndNotice, std::string()));
}

std::string TOvCon::clientIdField() {
  return "ClID=" + workstationIdText(OvConnect.calcid());
}

bool TOvCon::SendLogin(std::u16string_view name, std::uint32_t digest) {
  // The pending mark is set even when not identified, so the next due refresh tick clears it
  // instead of sending.
  pending_ = true;
  OvConnect.ConID = 0;
  if (!identified()) return false;
  const std::string payload =
      clientIdField() + ";login=" + uni2utf(name) + ";pwd=" + hex8(digest) + ";";
  lastSentName_ = name;
  lastSentDigest_ = digest;
  return IPPort.send(OvConnect.typeout(hubmsg::kLogin, payload));
}

vyruserprofil TOvCon::DecodeUserProfile(std::string_view payload) {
  pending_ = false;
  if (!payload.empty()) {
    profile_ = decodeuserprof(payload);
    if (profile_.active != 0) {
      currentLogin_ = lastSentName_;
      currentDigest_ = lastSentDigest_;
    } else {
      currentLogin_ = kNoLogin;
      currentDigest_ = 0;
    }
  }
  return profile_;
}

bool TOvCon::SendActivity(std::u16string_view text) {
  OvConnect.ConID = 0;
  if (!identified()) return false;
  const std::string payload = clientIdField() + ";activity=" + uni2utf(currentLogin_) +
                              ";App=" + appName_ + ";" + uni2utf(text) + ";";
  return IPPort.send(OvConnect.typeout(hubmsg::kLogin, payload));
}

void TOvCon::LoginRefreshTimer() {
  std::u16string name;
  std::uint32_t digest = 0;
  // Only a changed name logs in again; a changed digest alone sends nothing.
  if (OvConnect.getaktlogin(name, digest) && name != lastSentName_) {
    if (loginCounter_++ > kLoginDueAfter) {
      loginCounter_ = 0;
      if (identified()) {
        // A login still awaiting its answer is not sent again. This due tick only clears the mark,
        // and the next due tick sends if the name still differs.
        if (pending_) {
          pending_ = false;
        } else {
          SendLogin(name, digest);
        }
      }
    }
  }
  if (activityCounter_++ > kActivityDueAfter) {
    // Login counting restarts with every sixth tick, which can delay a due login.
    loginCounter_ = 0;
    activityCounter_ = 0;
    // Only ticks after MarkActivity store a time, and clearing the flag gives one store per
    // marking.
    if (activity_) {
      activity_ = false;
      OvConnect.setlogintime(clock_.now());
    }
  }
}

}  // namespace vyr4
