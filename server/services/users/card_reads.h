// Card reads at the stations' readers (CAN command 56, '8') and the access answers owed to
// them: per station address (node in the high byte, reader device in the low byte) 0xFFFF
// none, 0xFFFE an unknown card, else the user number. The answer frame carries the user and
// up to six of the user's access groups back to the station.
// Thread: the owner's (the user service, under its lock).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "lib/can/can_frame.h"
#include "server/services/users/user_store.h"

namespace vyr4::users {

inline constexpr std::uint16_t kNoAnswer = 0xFFFF;
inline constexpr std::uint16_t kUnknownCard = 0xFFFE;

class CardAnswers {
 public:
  CardAnswers() { Clear(); }
  void Clear();
  void Set(std::uint16_t station, std::uint16_t answer);
  // The lowest station from `from` on with an answer pending.
  std::optional<std::uint16_t> First(std::size_t from = 0) const;
  std::uint16_t At(std::uint16_t station) const { return answers_[station]; }

 private:
  std::array<std::uint16_t, 65536> answers_;
  std::size_t pending_ = 0;
};

// The lowest user with active bit 1 whose card text is exactly `card`; kUnknownCard if none.
std::uint16_t FindUserByRfid(const UserStore& store, const std::string& card);

// A card read enters its answer (a frame shorter than the card bytes, or with other marks
// than 0x40 / 0x60 / 4, is ignored).
void HandleRfidRead(const UserStore& store, CardAnswers& answers, const canmsg40_stuct& frame);

// The access answer for `station`: `answer` a user number or kUnknownCard; `node` the
// server's own node number.
canmsg40_stuct AccessAnswerFrame(const UserStore& store, std::uint16_t station,
                                 std::uint16_t answer, std::uint8_t node);

}  // namespace vyr4::users
