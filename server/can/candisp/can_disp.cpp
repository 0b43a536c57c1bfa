/*
 * Turns the CAN server's events into lines for the main window's memo hook and routes each decoded
 * frame to the subscribed connections. CANServerDataIn hands raw bytes to the hub client
 * component, which serves as the frame codec. When a frame completes, it drains the decoded frames
 * for a limited time and passes each one to DispatchToSubscribers. DispatchToSubscribers rebuilds
 * the frame for each connection whose Subscriptions row marks its command and queues it through
 * the transmit hook. The connection handlers keep ConnectionUp current.
 */
#include "server/can/candisp/can_disp.h"

#include "lib/text/convert.h"

namespace vyr4 {

namespace {
// Time budget, in clock ticks, for draining frames in one data event, so that a long burst does
// not hold the main loop.
constexpr std::uint32_t kBurstMs = 100;
std::u16string Text(const std::string& s) {
  return utf2uni(s);
}
std::u16string Number(int n) {
  return inttostr_def(n, 0);
}
}  // namespace

TCANDisp::TCANDisp(CanDispHooks hooks, const Clock& clock)
    : hooks_(std::move(hooks)), clock_(clock), Vyr4xOvConnect(clock) {}

void TCANDisp::Memo(const std::u16string& line) {
  if (hooks_.memo1) hooks_.memo1(line);
}

void TCANDisp::CANServerConnectionRequest(const std::string& address, int port) {
  Memo(u"CAN-Server Connection-Request von:" + Text(address) + u":" + Number(port));
}

void TCANDisp::CANServerConnected(int connection, const std::string& description) {
  Memo(u"CAN-Server Connected to:" + Number(connection) + u"  " + Text(description));
  // ConnectionUp has kConnections + 1 entries, so ids 0..kConnections are accepted and any other
  // id is ignored.
  if (connection >= 0 && connection <= kConnections)
    ConnectionUp[static_cast<std::size_t>(connection)] = 1;
}

void TCANDisp::CANServerReadyToSend(int connection) {
  Memo(u"CAN-Server Ready to Send... ConID:  " + Number(connection));
}

void TCANDisp::CANServerDisconnected(int connection, const std::string& description) {
  Memo(u"CAN-Server Disconnected from:" + Number(connection) + u"  " + Text(description));
  if (connection >= 0 && connection <= kConnections)
    ConnectionUp[static_cast<std::size_t>(connection)] = 0;
}

void TCANDisp::CANServerError(int code, const std::string& description) {
  Memo(u"CAN-Server Error: " + Number(code) + u" - " + Text(description));
}

void TCANDisp::CANServerDataIn(std::string_view bytes) {
  CanInResult result = Vyr4xOvConnect.rawcanin(bytes);
  if (result == CanInResult::Complete) {
    const std::uint32_t start = clock_.tick();
    // The first frame is always taken once rawcanin reports Complete. Draining then goes on while
    // frames keep completing and the elapsed ticks stay at or under kBurstMs: with a start at
    // 1000, a check at tick 1101 ends the loop. The unsigned difference stays correct across a
    // wrap of the tick counter.
    do {
      result = Vyr4xOvConnect.canrecdata(frame_);
      // Frames shorter than kMinLength are decoded but not dispatched.
      if (frame_.length() >= canframe::kMinLength) DispatchToSubscribers(frame_);
    } while (result == CanInResult::Complete && clock_.tick() - start <= kBurstMs);
  } else if (result == CanInResult::BadKind) {
    Memo(u"CAN-In Protocol-Error!");
  } else if (result != CanInResult::Incomplete) {
    Memo(u"CAN-In unknown Error!");
  }
}

void TCANDisp::DispatchToSubscribers(const canmsg40_stuct& frame) {
  const std::uint8_t command = frame.command();
  // The per-command count ends the scan once that many subscribers have been found, so no later
  // connections are visited.
  int left = SubscriberCount[command];
  for (int connection = 0; connection < kConnections && left > 0; ++connection) {
    if (Subscriptions[static_cast<std::size_t>(connection)][command] == 0) continue;
    --left;
    // The codec's client type, server flag and connection id are set for each connection before
    // CANout builds that connection's bytes.
    Vyr4xOvConnect.ClTyp = 2;
    Vyr4xOvConnect.IsServer = true;
    Vyr4xOvConnect.ConID = static_cast<std::uint16_t>(connection);
    const std::string bytes = Vyr4xOvConnect.CANout(frame);
    // A connection is skipped when the build is empty or no transmit hook is set. The hook's bool
    // result is not checked.
    if (bytes.empty() || !hooks_.queueHubTransmit) continue;
    hooks_.queueHubTransmit(
        connection, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
}

}  // namespace vyr4
