// What one hub host service of the central server is: its kind, its link, its log lines, its
// subscription, its pacing and which statistic slots it keeps. Each service fills one of these
// and hands it to HubHostService; nothing else differs between the services' link handling.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/net/tcp_options.h"

namespace vyr4 {

// Statistic slot numbers of the figures the base keeps; -1 for a figure the service does not
// show. Sums and counts are added until the reader resets the slot; means come from the
// loop's own 64-bit sums over the same span (since the reader last cleared the count).
struct HubServiceSlots {
  int period = -1;       // milliseconds since the previous turn
  int tickNow = -1;      // tick count of this turn
  int tickPrev = -1;     // tick count of the previous turn
  int periodMax = -1;    // longest period (set to 0 on loop entry)
  int periodSum = -1;    // sum of periods
  int turns = -1;        // number of turns
  int periodMean = -1;   // mean period x 1000
  int answerLast = -1;   // answer time of the latest acknowledgement (0 again after each turn)
  int answerSum = -1;    // sum of answer times
  int answers = -1;      // number of acknowledgements
  int answerMean = -1;   // mean answer time x 1000
  int answerMax = -1;    // longest answer time
  int timeouts = -1;     // items not acknowledged in time (0 on loop entry, set at every send)
  int itemsSent = -1;    // items sent
  int linkUp = -1;       // 1 while the hub link is connected, else 0
  int loopEntries = -1;  // entries into the thread loop
  int exceptions = -1;   // exceptions that restarted the loop
};

// The receive buffer of a service that answers clients, in place of the system's growing one:
// what one client queues towards the service (hub ring, kernel, the service's own ring: a few
// hundred KB) is worked off within a few hundred milliseconds, so another client's request
// waits no longer (a grown buffer held seconds of a flood). A service that must take CAN
// bursts at full speed keeps the system's buffer.
inline constexpr int kClientServiceReceiveBuffer = 64 * 1024;

struct HubServiceConfig {
  std::string name;                // thread name
  std::uint8_t clientType = 0;     // own kind, without the host bit
  std::string host = "127.0.0.1";  // the hub of this process
  std::chrono::milliseconds reconnectPeriod{5000};
  std::chrono::milliseconds connectTimeout{1000};
  plat::TcpOptions socketOptions{};
  std::chrono::milliseconds turnPeriod{15};  // longest wait between two turns
  // Type-6 data sent at every identification (the subscribed CAN command codes); "" none.
  std::string subscription;
  std::chrono::milliseconds pacerTimeout{1000};
  // A link that is connected but not identified for longer than the pacer's time-out is
  // dropped (so that the next reconnect asks the hub again).
  bool dropUnidentified = false;

  // Log lines (log `Kelvo4_Ovano`): identified, link lost (then the socket's line, when set),
  // link error (+ number + " " + text), a failed send step.
  std::u16string connectedLine;
  std::u16string disconnectedLine;
  std::u16string socketClosedLine;
  std::u16string errorPrefix;
  std::u16string sendFailureLine;

  std::int32_t initialStatistic = 0;  // every slot's value at construction
  HubServiceSlots slots{};
};

}  // namespace vyr4
