/*
 * Keeps one subscription per hub connection and produces each subscriber's event text from the
 * history store. `Subscribe` sets the station and renews the expiry. The event pass calls
 * `NextDisplay` repeatedly: it walks the connections from a shared cursor, and `TakeDisplay`
 * returns a text only when the text differs from the last one sent or a resend was asked for.
 * `CollectEvents` reads backwards from the newest event.
 */
#include "server/services/vyrserver/event_display.h"

namespace vyr4::vyrsrv {
namespace {

constexpr std::uint8_t kCodeZoneEvent = 10;
constexpr std::uint8_t kCodeDeviceState = 32;
constexpr std::uint32_t kShownStateBits = 0xBE;  // bits 9..13 and 15 of value 2, shifted by 8

}  // namespace

void EventDisplay::Init(const std::string& customerDir) {
  // `Init` clears every subscription.
  connections_.fill(Connection{});
  db_.fahrtdbinit(customerDir);
}

void EventDisplay::Subscribe(int connection, std::uint8_t station, std::int32_t refresh,
                             double now) {
  Connection& k = connections_[connection];
  // Station 0 leaves `last` and `expiry` as they are.
  if (station == 0) {
    k.station = 0;
    return;
  }
  if (station != k.station || refresh >= 1) {
    k.station = station;
    // `changed` makes the next pass send even an unchanged text.
    k.changed = true;
  }
  // Each non-zero call renews the subscription. 0.0035 days is about 5 minutes.
  k.expiry = now + kSubscriptionDays;
}

void EventDisplay::Forget(int connection) {
  if (connection >= 0 && connection < kConnections) connections_[connection] = Connection{};
}

std::optional<std::pair<int, std::string>> EventDisplay::NextDisplay(double now) {
  while (++cursor_ < kConnections) {
    if (connections_[cursor_].station == 0) continue;
    // Returning keeps `cursor_`, so the next call resumes at the following connection.
    if (auto text = TakeDisplay(cursor_, now)) return std::make_pair(cursor_, std::move(*text));
  }
  // Resetting the cursor ends this pass; the next pass starts a new round.
  cursor_ = 0;
  return std::nullopt;
}

std::optional<std::string> EventDisplay::TakeDisplay(int connection, double now) {
  Connection& k = connections_[connection];
  if (now >= k.expiry) {
    k.station = 0;
    return std::nullopt;
  }
  std::string text = "EvDisp=1;" + CollectEvents(k.station, now);
  // An unchanged text is not sent again.
  if (text == k.last && !k.changed) return std::nullopt;
  k.last = text;
  k.changed = false;
  return text;
}

bool EventDisplay::Matches(const vyr4xevent_struct& event, std::uint8_t station) {
  const auto zone = static_cast<std::uint8_t>(event.address >> 8);
  const int tens = station / 10;
  // For station 23, any event in zone 23 matches, and so do code-10 events in zone 20. For station
  // 5, tens is 0, so only zone 5 matches.
  return zone == station || (event.code == kCodeZoneEvent && tens != 0 && zone == tens * 10);
}

bool EventDisplay::IsDisplayedEvent(const vyr4xevent_struct& event) {
  switch (event.code) {
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 10:
    case 14:
    case 16:
    case 18:
    case 21:
    case 31:
      return true;
    case kCodeDeviceState:
      // A device-state event is shown when any of the selected bits is set in value2's second
      // byte.
      return ((event.value2 >> 8) & kShownStateBits) != 0;
    default:
      return false;
  }
}

std::string EventDisplay::CollectEvents(std::uint8_t station, double now) {
  // 0.042 days is about 60 minutes.
  const double limit = now - kWindowDays;
  std::string text;
  vyr4xevent_struct event;
  std::uint32_t position = 0;
  // If there is no newest event, the text is empty.
  if (db_.readevent(event, evread::kLast, position, 0, {}) != 0) return text;
  int shown = 0;
  // The newest event is examined before any age check, so it is always included when it matches.
  for (int examined = 1;; ++examined) {
    if (Matches(event, station) && IsDisplayedEvent(event)) {
      const EventBytes bytes = toBytes(event);
      text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      if (++shown == kMaxShown) break;
    }
    if (examined >= kMaxExamined) break;
    if (db_.readevent(event, evread::kPrevious, position, 0, {}) != 0) break;
    // Reads run from newest to oldest, so the first event older than the window ends the scan.
    if (event.time < limit) break;
  }
  return text;
}

}  // namespace vyr4::vyrsrv
