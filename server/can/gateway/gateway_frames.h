// The frames the gateway builds for the controllers (hello, hello reply, registration poll,
// node answer, highest TAN, time, destination name) and the TAN fields it reads from theirs.
//
// Every builder writes into a frame whose bytes are all 0 and leaves the checksum set.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/can/can_frame.h"
#include "lib/time/datetime.h"

namespace vyr4::gwframe {

inline constexpr std::uint8_t kCommandControl = 0xA4;
inline constexpr std::uint8_t kCommandMaxTan = 153;
inline constexpr std::uint8_t kCommandTime = 169;
inline constexpr std::uint8_t kCommandDestination = 154;
inline constexpr std::uint8_t kCommandKeepAlive = 254;
inline constexpr std::uint8_t kCommandGeneral = 'G';
inline constexpr std::uint8_t kSourceBus = 3;
inline constexpr std::size_t kMaxNameBytes = 240;
inline constexpr std::uint32_t kTanMask = 0xFFFFFF;

void BuildHello(canmsg40_stuct& f, std::uint8_t ownNode);
void BuildHelloReply(canmsg40_stuct& f, std::uint8_t ownNode);
void BuildRegistrationPoll(canmsg40_stuct& f, std::uint8_t ownNode, std::uint8_t cc);
// The answer to a node request (sub-command 0x10 or 0x20): sub-command + 1.
void BuildNodeAnswer(canmsg40_stuct& f, const canmsg40_stuct& request, std::uint8_t ownNode);
void BuildMaxTan(canmsg40_stuct& f, std::uint8_t cc, std::uint32_t tan);
void BuildTime(canmsg40_stuct& f, std::uint8_t cc, const DateTimeParts& time);
// `name` already cut to at most kMaxNameBytes.
void BuildDestinationAnswer(canmsg40_stuct& f, const canmsg40_stuct& request,
                            std::string_view name);

// The destination number of a name request (command 153, byte 26 '@'), bytes 31-33.
std::uint32_t RequestedDestination(const canmsg40_stuct& request);
// "#" and the number as six upper-case hexadecimal digits.
std::string UnknownDestinationName(std::uint32_t number);
// The longest head of `text` of at most `max` bytes that ends at a UTF-8 character boundary.
std::string_view CutUtf8(std::string_view text, std::size_t max);

// The node and the 24-bit TAN of a TAN-bearing frame.
struct TanField {
  std::uint8_t node = 0;
  std::uint32_t tan = 0;
};
std::optional<TanField> FrameTan(const canmsg40_stuct& frame);
// Whether frames of this command can carry a TAN field (FrameTan may still find none): the
// cheap test for every frame, without a call.
constexpr bool MayCarryTan(std::uint8_t command) {
  return command == 16 || command == 21 || command == 165 || command == 151 || command == 201;
}

}  // namespace vyr4::gwframe
