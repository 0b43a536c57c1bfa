// Remote editors' texts and the hub's end notices into HandleScheduleCommand and
// EndedRequester, then the reply machine.
//
// Input: records of a 2-byte connection number (little-endian, any value), a 2-byte length and
// that many bytes of 8-bit text; the rest of the input is the last text. A record whose length
// is 0xFFFF holds instead the 8 header bytes of a frame from the hub (any bytes), which goes
// through the end-notice parser; a notice ends that requester's sequence. After each record
// the reply machine runs for a while, "sendok" coming back for every other reply. Checks:
// nothing crashes, every reply goes to a connection 1..999 and is one valid hub frame, each
// schedule message holds exactly its schedule's bytes, and nothing goes to a requester whose
// end was told until it asks again.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_folder.h"
#include "lib/protocol/hub_frame.h"
#include "scheduler/protocol/end_notice.h"
#include "scheduler/protocol/reply_machine.h"
#include "scheduler/protocol/schedule_command.h"

namespace {

using namespace vyr4;
using namespace vyr4::scheduler;

void checkReply(const ScheduleStore& store, std::string_view text, std::uint16_t connection) {
  if (connection == 0 || connection >= ReplyMachine::kConnections) std::abort();
  std::string frame;
  if (!append_hub_frame(frame, HubSender{29, true, connection}, hubmsg::kText, text)) std::abort();
  vyr4csdatamsg msg;
  std::size_t size = 0;
  if (take_hub_frame(frame, kHubMaxConId, msg, size) != HubFrameCheck::kComplete ||
      size != frame.size() || msg.data != text) {
    std::abort();
  }
  if (text.starts_with("SetSchedule=")) {
    const int n = std::stoi(std::string(text.substr(12, 4)));
    const Schedule& bytes = store.schedule(n);
    if (text.size() != 311 ||
        text.substr(22, 288) !=
            std::string_view(reinterpret_cast<const char*>(bytes.data()), 288)) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ManualClock clock(46000.0, 1);
  ScheduleStore store(fuzz::FuzzFolder(), clock, [](const std::u16string&) {});
  int replies = 0;
  std::array<bool, ReplyMachine::kConnections> ended{};
  ReplyMachine machine(store, clock, [&](std::string_view text, std::uint16_t connection) {
    checkReply(store, text, connection);
    if (ended[connection]) std::abort();
    ++replies;
    return true;
  });
  const auto log = [](const std::u16string&) {};
  const auto notice = [&](const std::uint8_t* header) {
    const vyr4csdatamsg msg =
        read_hub_header(std::string_view(reinterpret_cast<const char*>(header), kHubHeaderSize));
    const int n = EndedRequester(msg, 29);
    if (n == 0) return;
    if (n < 1 || n >= ReplyMachine::kConnections) std::abort();
    machine.End(n);
    ended[static_cast<std::size_t>(n)] = true;
  };
  std::size_t at = 0;
  while (at < size) {
    std::uint16_t connection = 1;
    std::size_t length = size - at;
    bool isNotice = false;
    if (size - at >= 4) {
      connection = static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
      isNotice = data[at + 2] == 0xFF && data[at + 3] == 0xFF && size - at - 4 >= kHubHeaderSize;
      length = isNotice ? kHubHeaderSize
                        : std::min<std::size_t>(data[at + 2] | data[at + 3] << 8, size - at - 4);
      at += 4;
    }
    if (isNotice) {
      notice(data + at);
    } else {
      HandleScheduleCommand(std::string_view(reinterpret_cast<const char*>(data + at), length),
                            connection, store, machine, log);
      if (connection < ReplyMachine::kConnections && machine.step(connection) != 0)
        ended[connection] = false;  // asked again
    }
    at += length;
    for (int tick = 0; tick < 64; ++tick) {
      const int before = replies;
      machine.Tick();
      if (replies != before && replies % 2 == 0) machine.SendOk();
      clock.advanceMs(10);
    }
  }
  return 0;
}
