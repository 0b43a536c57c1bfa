/*
 * Tracks, per station, the access answer still owed and builds the CAN frame that carries it.
 * HandleRfidRead checks a card-read frame and forms the station address from the high byte of
 * addr1 and the reader byte. It then turns the 32-bit card number into ten-digit text and stores
 * the user found for that text. CardAnswers counts pending stations so First can return at once
 * when none is waiting, and AccessAnswerFrame builds the reply for a station.
 */
#include "server/services/users/card_reads.h"

#include <cstdio>

namespace vyr4::users {
namespace {

constexpr std::uint8_t kCardCommand = 56;
constexpr std::size_t kCardReadLength = 34;  // up to the last card byte

}  // namespace

void CardAnswers::Clear() {
  answers_.fill(kNoAnswer);
  pending_ = 0;
}

void CardAnswers::Set(std::uint16_t station, std::uint16_t answer) {
  // pending_ changes only when a station moves between no answer and some answer; replacing one
  // answer with another keeps the count.
  if (answers_[station] == kNoAnswer && answer != kNoAnswer) ++pending_;
  if (answers_[station] != kNoAnswer && answer == kNoAnswer) --pending_;
  answers_[station] = answer;
}

std::optional<std::uint16_t> CardAnswers::First(std::size_t from) const {
  if (pending_ == 0) return std::nullopt;
  for (std::size_t s = from; s < answers_.size(); ++s)
    if (answers_[s] != kNoAnswer) return static_cast<std::uint16_t>(s);
  return std::nullopt;
}

std::uint16_t FindUserByRfid(const UserStore& store, const std::string& card) {
  for (int n = 0; n < kUsers; ++n) {
    const vyruser& user = store.users[static_cast<std::size_t>(n)];
    if ((user.active & 0x02) != 0 && user.rfid == card) return static_cast<std::uint16_t>(n);
  }
  return kUnknownCard;
}

void HandleRfidRead(const UserStore& store, CardAnswers& answers, const canmsg40_stuct& frame) {
  const auto& b = frame.b;
  if (frame.length() < kCardReadLength || b[22] != kCardCommand) return;
  if (b[26] != 0x40 || b[28] != 0x60 || b[29] != 4) return;
  // The node comes from the high byte of addr1 and the reader device from byte 27.
  const auto station = static_cast<std::uint16_t>((frame.addr1() & 0xFF00) | b[27]);
  const std::uint32_t card = (static_cast<std::uint32_t>(b[30]) << 24) |
                             (static_cast<std::uint32_t>(b[31]) << 16) |
                             (static_cast<std::uint32_t>(b[32]) << 8) | b[33];
  char text[11];
  // The number is zero-padded to ten digits, the full width of a 32-bit value, so card 1234
  // becomes "0000001234". This text must match the stored rfid exactly.
  std::snprintf(text, sizeof text, "%010u", card);
  answers.Set(station, FindUserByRfid(store, text));
}

canmsg40_stuct AccessAnswerFrame(const UserStore& store, std::uint16_t station,
                                 std::uint16_t answer, std::uint8_t node) {
  canmsg40_stuct f;
  auto& b = f.b;
  std::size_t length = 30;
  if (answer < kUsers) {
    for (const std::uint8_t group : store.users[answer].accgroup) {
      // At most six groups fill bytes 30..35, and the copy stops at the first kNoGroup.
      if (group == kNoGroup || length == 36) break;
      b[length++] = group;
    }
  }
  // An unknown card, or a user with no groups, gets a single 0xFF byte, so the frame length is at
  // least 31.
  if (length == 30) b[length++] = 0xFF;
  f.setLength(static_cast<std::uint16_t>(length));
  b[4] = 1;
  b[16] = 3;
  b[17] = node;
  f.setAddr1(static_cast<std::uint16_t>((station & 0xFF00) | 0xFC));
  f.setAddr2(static_cast<std::uint16_t>(station & 0xFF00));
  f.setCommand(kCardCommand);
  b[23] = 5;
  b[24] = 0xFF;
  b[25] = 0xFF;
  b[26] = 0x41;
  b[27] = static_cast<std::uint8_t>(station & 0xFF);
  // The answer is sent high byte first: user 300 gives bytes 1 and 44.
  b[28] = static_cast<std::uint8_t>(answer >> 8);
  b[29] = static_cast<std::uint8_t>(answer & 0xFF);
  return f;
}

}  // namespace vyr4::users
