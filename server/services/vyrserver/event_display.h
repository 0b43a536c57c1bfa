// EventDisplay: the recent device events of a station for the operator clients that asked
// for them ("EvDisplay"), read from the monthly event files of the customer folder with the
// display's own history store instance. Per hub connection: the station, the expiry, the
// changed flag and the text last sent.
//
// The text is "EvDisp=1;" followed by up to 32 matching events (24 bytes each, exactly as
// stored), newest first: the newest event always, older ones back to 0.042 days before now.
// Thread: its owner's (the service thread under the service's lock).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "lib/history/vyr4x_fahrt_db.h"

namespace vyr4::vyrsrv {

class EventDisplay {
 public:
  static constexpr int kConnections = 1000;
  static constexpr int kMaxShown = 32;
  static constexpr int kMaxExamined = 10002;
  static constexpr double kWindowDays = 0.042;
  static constexpr double kSubscriptionDays = 0.0035;

  explicit EventDisplay(const Clock& clock) : db_(clock) {}

  // Clears every subscription and opens the history store on the customer folder (with its
  // path separator).
  void Init(const std::string& customerDir);
  // "EvDisplay": station 0 ends the subscription; a new station or a switch of 1 or more
  // sends the text again even when it did not change.
  void Subscribe(int connection, std::uint8_t station, std::int32_t refresh, double now);
  // The event pass: the next subscribed connection after the cursor whose text is to go, as
  // (connection, text). Nothing when the cursor went round to connection 0.
  std::optional<std::pair<int, std::string>> NextDisplay(double now);
  // One connection's text when it is to go (expired subscriptions end).
  std::optional<std::string> TakeDisplay(int connection, double now);
  // A connection that has ended: its subscription and the text it was sent go.
  void Forget(int connection);

  // The matching displayed events of a station, newest first.
  std::string CollectEvents(std::uint8_t station, double now);
  static bool IsDisplayedEvent(const vyr4xevent_struct& event);
  static bool Matches(const vyr4xevent_struct& event, std::uint8_t station);

 private:
  struct Connection {
    std::uint8_t station = 0;
    double expiry = 0;
    bool changed = false;
    std::string last;
  };
  TVyr4xFahrtDB db_;
  std::array<Connection, kConnections> connections_{};
  int cursor_ = 0;
};

}  // namespace vyr4::vyrsrv
