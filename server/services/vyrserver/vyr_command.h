// VyrCommand: a command text of an operator client (type 3) or a status command (type 13) as
// the operator-client service reads it: a parameter string whose first pair names the sender
// ("ClID" = client id, or "STScmd" = 1), whose second pair's name is the command and whose
// second and third values are its arguments (decimal, or hexadecimal after "0x"; a value that
// does not read takes the default given at each use).
// Plain value; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "lib/protocol/hub_frame.h"

namespace vyr4::vyrsrv {

struct VyrCommand {
  static constexpr int kConnections = 1000;

  static VyrCommand Parse(const vyr4csdatamsg& frame);

  // Value of pair 1 or 2 as a number, `def` when it does not read.
  std::int32_t IntValue(int pair, std::int32_t def) const;
  std::uint8_t ByteValue(int pair, std::int32_t def) const {
    return static_cast<std::uint8_t>(IntValue(pair, def));
  }
  std::uint16_t WordValue(int pair, std::int32_t def) const {
    return static_cast<std::uint16_t>(IntValue(pair, def));
  }

  int connection = 0;      // the sender's connection, as the hub set it
  std::size_t length = 0;  // characters of the whole text
  std::string key;         // name of the first pair
  std::string value0;      // its value (the client id)
  std::string name;        // name of the second pair: the command
  std::string value1;
  std::string value2;  // value of the third pair (its name is not examined)
};

}  // namespace vyr4::vyrsrv
