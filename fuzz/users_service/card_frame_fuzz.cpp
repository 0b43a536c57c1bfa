// CAN frames of any length into the card-read handler, then every access answer it owes:
// each must be a frame of 31 to 36 bytes for a station of the read, with its user number or
// the unknown-card mark.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "server/services/users/card_reads.h"

namespace {

using namespace vyr4;
using namespace vyr4::users;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static UserStore& store = []() -> UserStore& {
    auto* s = new UserStore();
    s->Clear();
    SetDefaultUserData(*s, {1, 2, 3, 4, 5, 6});
    s->users[2].rfid = "0000001234";
    s->users[3].rfid = "4294967295";
    s->users[3].accgroup = {1, 2, 255, 4, 5, 6, 7, 8};
    return *s;
  }();
  static CardAnswers& answers = *new CardAnswers();
  static canmsg40_stuct& frame = *new canmsg40_stuct();
  answers.Clear();
  // Records: a length byte, then that many frame bytes written over the reused buffer.
  std::size_t at = 0;
  while (at < size) {
    const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
    std::memcpy(frame.b.data(), data + at + 1, length);
    HandleRfidRead(store, answers, frame);
    at += 1 + length;
  }
  while (const auto station = answers.First()) {
    const std::uint16_t answer = answers.At(*station);
    if (answer != kUnknownCard && answer >= kUsers) std::abort();
    const canmsg40_stuct out = AccessAnswerFrame(store, *station, answer, 200);
    if (out.length() < 31 || out.length() > 36 || out.command() != 56 ||
        out.b[27] != (*station & 0xFF))
      std::abort();
    answers.Set(*station, kNoAnswer);
  }
  return 0;
}
