// Feeds byte streams from two controller links, the local link and the UDP sockets into the
// gateway engine (fake links, sockets and files), with link events in between, and checks
// that every frame the engine hands to a link or a socket is whole: its length field is its
// size and its checksum holds. The frame buffers are heap blocks of their exact size, so a
// write behind them is caught by the address sanitizer.
//
// Input: chunks of [source byte][length byte][bytes...]; the source's low 3 bits pick
// CC 7 line 0, CC 9 line 1, the local link, a datagram, a ready-to-send, a disconnect and
// reconnect, a turn of the loop (with the clock moved on), or a failed connect.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/can/gateway/gateway_engine.h"
#include "tests/server/can/gateway/fake_ports.h"

namespace {

using namespace vyr4;
using namespace vyr4::gwtest;

std::uint8_t Xor(const std::string& f, std::size_t from) {
  std::uint8_t x = 0;
  for (std::size_t i = from; i < f.size(); ++i) x ^= static_cast<std::uint8_t>(f[i]);
  return x;
}

void CheckWhole(const std::string& f) {
  if (f.size() < 26) std::abort();
  const std::size_t length =
      static_cast<std::uint8_t>(f[0]) | (static_cast<std::uint8_t>(f[1]) << 8);
  if (length != f.size()) std::abort();
  if (static_cast<std::uint8_t>(f[3]) != Xor(f, 4)) std::abort();
}

void CheckAllSent(FakeLinks& links, FakeUdp& udp) {
  for (auto& [slot, link] : links.links) {
    for (const std::string& f : link.sent) CheckWhole(f);
    link.sent.clear();
  }
  for (const auto& d : udp.sent) CheckWhole(d.bytes);
  udp.sent.clear();
}

std::string Registration(std::uint8_t cc, std::uint8_t lineMark) {
  std::string f(38, '\0');
  f[0] = 38;
  f[18] = static_cast<char>(lineMark);
  f[22] = static_cast<char>(0xA4);
  f[26] = '0';
  f[27] = 6;
  f[28] = static_cast<char>(cc);
  f[29] = 21;
  f[3] = static_cast<char>(Xor(f, 4));
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FakeLinks links;
  FakeUdp udp;
  FakeRecorder recorder;
  FakeFiles files;
  files.stored[7] = 0xFF0002;
  files.destinations[5] = "Lab";
  ManualClock clock(46000.5, 1);
  GatewayEngine engine(links, udp, recorder, files, clock, {});
  GatewayConfig config;
  config.customerSelected = config.autoConnect = true;
  config.udpPort = 6160;
  config.hubPort = 6162;
  config.ownNode = 200;
  config.ccList[7] = 1;
  config.ccList[9] = 2;
  config.setClock = config.setTan = true;
  engine.BeginInit(config);
  links.at(255, 0).state = LinkState::kConnected;
  engine.OnLinkReady(255, 0, true);
  engine.OnUdpData(Registration(7, 0), "10.77.0.7", 6160);
  engine.OnUdpData(Registration(9, 250), "10.77.0.9", 6160);
  for (const auto& [cc, line] : {std::pair<std::uint8_t, std::uint8_t>{7, 0}, {9, 1}}) {
    links.at(cc, line).state = LinkState::kConnected;
    engine.OnLinkReady(cc, line, true);
  }
  links.at(9, 1).room = 4096;  // a link that fills up

  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint8_t source = data[at];
    const std::size_t n =
        std::min<std::size_t>(data[at + 1] * 4u + data[at + 1] % 4, size - at - 2);
    const std::string_view bytes(reinterpret_cast<const char*>(data + at + 2), n);
    at += 2 + n;
    switch (source & 7) {
      case 0:
        engine.OnLinkData(7, 0, bytes.substr(0, engine.LinkReadLimit(7, 0)));
        break;
      case 1:
        engine.OnLinkData(9, 1, bytes.substr(0, engine.LinkReadLimit(9, 1)));
        break;
      case 2:
        engine.OnLinkData(255, 0, bytes.substr(0, engine.LinkReadLimit(255, 0)));
        break;
      case 3:
        engine.OnUdpData(bytes, (source & 8) ? "10.77.0.7" : "10.77.0.50",
                         (source & 16) ? 6162 : 6160);
        break;
      case 4:
        links.at(9, 1).room = 4096;
        engine.OnLinkReady(9, 1, false);
        break;
      case 5: {
        const std::uint8_t cc = (source & 8) ? 9 : 7;
        const std::uint8_t line = cc == 9 ? 1 : 0;
        links.at(cc, line).state = LinkState::kDisconnected;
        engine.OnLinkDisconnected(cc, line);
        links.at(cc, line).state = LinkState::kConnected;
        engine.OnLinkReady(cc, line, true);
        break;
      }
      case 6:
        clock.advanceMs(static_cast<std::uint32_t>(source) * 40);
        engine.Turn();
        break;
      default:
        engine.OnConnectFailed(7, 0, source, "refused");
        break;
    }
    engine.EndBurst();
    CheckAllSent(links, udp);
    recorder.frames.clear();
  }
  return 0;
}
