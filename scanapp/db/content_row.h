// The rows of the table "carriercontent" as the scan station uses them: the row image
// `vyr4tbhcontent` that the tabs fill and pass, and a row read back (`ContentRow`, with `cnt`,
// the text forms `CID` and `TAN` and `State`). Date-times are local day counts (days since
// 1899-12-30); 0 (1899-12-30 00:00:00) means not set and is also what NULL reads back as.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/db_connection.h"

namespace vyr4 {

struct vyr4tbhcontent {
  std::u16string ContentID;
  std::int32_t CID_int = 0;
  std::int32_t TAN_int = 0;
  std::uint8_t ContentCnt = 0;
  std::u16string SubCarrierID;
  double Checkin = 0;
  double Checkout = 0;
  double CheckinComplete = 0;
  double CheckoutComplete = 0;
  double Departure = 0;
  double Arrival = 0;
  std::u16string CheckinLocation;
  std::u16string CheckoutLocation;
  std::u16string CheckinName;
  std::u16string CheckoutName;
};

// State bits.
namespace content_state {
constexpr std::int32_t kScannedOut = 2;
constexpr std::int32_t kConfirmed = 4;
constexpr std::int32_t kComplete = 8;
constexpr std::int32_t kManual = 12;
constexpr std::int32_t kTimeout = 16;
}  // namespace content_state

struct ContentRow {
  std::int64_t cnt = 0;
  vyr4tbhcontent content;
  std::u16string CID;
  std::u16string TAN;
  std::int32_t State = 0;
};

// The columns every read takes, in the order `readContentRow` expects.
inline constexpr char kContentColumns[] =
    "cnt, ContentID, CID_int, CID, ContentCnt, TAN_int, TAN, SubCarrierID, Checkin, "
    "CheckinComplete, "
    "Checkout, CheckoutComplete, CheckinLocation, CheckoutLocation, CheckinName, CheckoutName, "
    "Departure, "
    "Arrival, State";

// A local day count as the server's date-time, and back (NULL and 1899-12-30 00:00 give 0).
plat::DbDateTime dbDateTime(double dayCount);
double dayCount(const plat::DbValue& value);

// `value` as upper-case hexadecimal with at least `digits` digits.
std::u16string hexDigits(std::uint32_t value, int digits);

// One result row of a SELECT of kContentColumns.
ContentRow readContentRow(const plat::DbRow& row);

// The values of an INSERT of every column but `cnt` (State 0), in kContentColumns order.
std::vector<plat::DbValue> insertValues(const vyr4tbhcontent& row);

}  // namespace vyr4
