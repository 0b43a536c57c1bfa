// Programming clients' texts and controllers' CAN frames of any length into the programming
// terminals' rules, with a send step after each.
//
// Input: records of one kind byte (even: a text, odd: a CAN frame as the hub forwards it), a
// 2-byte length and that many bytes; the rest of the input is the last record. Checks: nothing
// crashes or reads past a frame, the screens hold no control bytes, the texts sent have their
// fixed sizes and a key taken is never 0 nor for CC 255.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "lib/hubclient/vyr4x_ovconnect.h"
#include "server/services/prog/prog_terminals.h"

namespace {

using namespace vyr4;
using namespace vyr4::progsrv;

void CheckStep(ProgTerminals& terminals, canmsg40_stuct& keyFrame) {
  const SendChoice choice = TakeNextSend(terminals);
  if (choice.key) {
    if (choice.key->key == 0 || choice.key->cc == 255) std::abort();
    BuildKeyFrame(keyFrame, *choice.key);
    if (keyFrame.length() != 27 || keyFrame.command() != '=') std::abort();
  }
  if (choice.screen) {
    const Screen& screen = terminals.screens[*choice.screen];
    for (std::uint8_t c : screen.chars)
      if (c < 0x20) std::abort();
    if (ScreenText(screen, *choice.screen).size() != 74) std::abort();
    if (CursorText(screen, *choice.screen).size() != 12) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto terminals = std::make_unique<ProgTerminals>();
  static auto keyFrame = std::make_unique<canmsg40_stuct>();
  static TVyr4xOvConnect component;
  *terminals = ProgTerminals();
  std::size_t at = 0;
  while (at < size) {
    const bool frame = (data[at] & 1) != 0;
    std::size_t length = size - at - 1;
    std::size_t start = at + 1;
    if (size - at >= 3) {
      length = std::min<std::size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
      start = at + 3;
    }
    const std::string bytes(reinterpret_cast<const char*>(data + start), length);
    at = start + length;
    if (frame) {
      vyr4csdatamsg msg;
      msg.msgtype = hubmsg::kCan;
      msg.datalen = static_cast<std::uint16_t>(bytes.size());
      msg.data = bytes;
      if (component.csmsg2CAN(msg)) HandleCanFrame(*terminals, component.canmsg);
    } else if (const auto press = ParseKeyPress(bytes)) {
      (void)QueueKey(*terminals, *press);
    }
    CheckStep(*terminals, *keyFrame);
  }
  return 0;
}
