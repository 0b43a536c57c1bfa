// Feeds a byte stream into the hub's parse-and-route path for one connection of a fake
// connection table (and, when the first byte says so, into the CAN listener's stream), while
// one connection (the second byte says which) reads a few hundred bytes a cycle, so that what
// the hub sends it waits in its ring and its queue; then everyone reads the rest. Checks that
// whatever the hub sends out is whole, valid hub frames.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/protocol/hub_frame.h"
#include "server/core/hub/hub_engine.h"
#include "tests/server/core/hub/fake_hub_link.h"

namespace {

using vyr4::hubtest::FakeHubLink;

// Client types of connections 1 to 8; 8 never identifies.
constexpr std::uint8_t kTypes[] = {28, 156, 6, 134, 142, 148, 1, 0};

void CheckWholeFrames(const std::string& sent) {
  std::string_view rest = sent;
  while (!rest.empty()) {
    vyr4::vyr4csdatamsg msg;
    std::size_t size = 0;
    if (vyr4::take_hub_frame(rest, 1000, msg, size) != vyr4::HubFrameCheck::kComplete) std::abort();
    rest.remove_prefix(size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  FakeHubLink hub, can;
  vyr4::ManualClock clock(46000.0, 1);
  // Small queues: a slow reader's queue fills within a fuzz input.
  vyr4::HubEngine engine(hub, can, clock, {}, vyr4::HubQueueLimits{4096, 16384});
  can.connections = 1;
  engine.CanConnected(1);
  engine.CanReadyToSend(1);
  for (int n = 1; n <= 8; ++n) {
    engine.HubConnected(n);
    if (kTypes[n - 1] == 0) continue;
    const std::string answer = vyr4::identify_answer({kTypes[n - 1] & 0x7F, kTypes[n - 1] >= 128, 0});
    engine.HubDataIn(n, {reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()});
    engine.RunCycle();
  }
  const std::string subscribeAll = vyr4::hub_frame({6, false, 0}, 6, "\xff");
  engine.HubDataIn(3, {reinterpret_cast<const std::uint8_t*>(subscribeAll.data()), subscribeAll.size()});
  engine.RunCycle();

  const bool toCan = (data[0] & 0x80) != 0;
  const int sender = 1 + data[0] % 8;
  const std::size_t chunk = 1 + data[1];
  const int slow = 1 + (data[1] >> 4) % 8;
  std::size_t at = 2;
  while (at < size) {
    hub.limit[slow] = 300;
    hub.blocked.erase(slow);
    engine.HubReadyToSend(slow);
    const std::size_t limit = toCan ? engine.CanReadLimit(1) : engine.HubReadLimit(sender);
    const std::size_t n = std::min({chunk, size - at, limit});
    if (n == 0) {  // a paused sender: its target ends up a slow reader if it must
      clock.advanceMs(vyr4::kSlowReaderMs);
      engine.RunCycle();
      continue;
    }
    if (toCan) {
      engine.CanDataIn(1, {data + at, n});
    } else {
      engine.HubDataIn(sender, {data + at, n});
    }
    at += n;
    engine.RunCycle();
  }
  hub.limit.clear();
  hub.blocked.clear();
  for (int n = 1; n <= 8; ++n) engine.HubReadyToSend(n);
  while (engine.WorkPending()) engine.RunCycle();
  for (const auto& [n, sent] : hub.sent) CheckWholeFrames(sent);
  return 0;
}
