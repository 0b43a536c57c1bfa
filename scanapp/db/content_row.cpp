/*
 * Converts carriercontent rows between the station's types and database values. Text goes as
 * UTF-8, date-times go between local day counts and `DbDateTime`, and CID and TAN are also written
 * as hex text. `readContentRow` takes columns by position in kContentColumns order, and
 * `insertValues` yields the same order without `cnt`.
 */
#include "scanapp/db/content_row.h"

#include <cmath>

#include "lib/text/convert.h"
#include "lib/time/datetime.h"

namespace vyr4 {

namespace {

// Text meets the database as standard UTF-8 (the columns are utf8mb4).
std::string text(const std::u16string& value) {
  return uni2utf8(value);
}

std::u16string textOf(const plat::DbValue& value) {
  const auto* s = std::get_if<std::string>(&value);
  // A value that is not text, NULL included, reads as an empty string.
  return s != nullptr ? utf8to16(*s) : std::u16string();
}

std::int64_t integerOf(const plat::DbValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
  // A value that is not an integer reads as 0.
  return 0;
}

}  // namespace

std::u16string hexDigits(std::uint32_t value, int digits) {
  std::u16string out;
  do {
    // Digits are built lowest first, each inserted at the front. The do-while makes 0 give "0".
    // For example, 0x2A with 4 digits gives "A", then "2A", then is padded to "002A".
    out.insert(out.begin(), u"0123456789ABCDEF"[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  // Longer results are never cut: 0x12345 with 4 digits stays "12345".
  if (static_cast<int>(out.size()) < digits)
    out.insert(0, static_cast<std::size_t>(digits) - out.size(), u'0');
  return out;
}

plat::DbDateTime dbDateTime(double dayCount) {
  const auto parts = decodeDateTime(dayCount);
  // A day count that `decodeDateTime` rejects becomes 1899-12-30 00:00, the date of day count 0.
  if (!parts) return plat::DbDateTime{1899, 12, 30, 0, 0, 0, 0};
  // Milliseconds times 1000 fill the microsecond field, so 250 ms gives 250000.
  return plat::DbDateTime{parts->year,
                          parts->month,
                          parts->day,
                          parts->hour,
                          parts->minute,
                          parts->second,
                          parts->millisecond * 1000};
}

double dayCount(const plat::DbValue& value) {
  const auto* t = std::get_if<plat::DbDateTime>(&value);
  if (t == nullptr) return 0;
  // Microseconds are truncated to whole milliseconds (1999 µs gives 1 ms), and a failed encoding
  // gives 0.
  const auto encoded = encodeDateTime(DateTimeParts{t->year, t->month, t->day, t->hour, t->minute,
                                                    t->second, t->microsecond / 1000});
  return encoded.value_or(0);
}

ContentRow readContentRow(const plat::DbRow& row) {
  ContentRow out;
  // A row with fewer than 19 columns gives a default row: every number 0 and every text empty.
  if (row.size() < 19) return out;
  out.cnt = integerOf(row[0]);
  vyr4tbhcontent& c = out.content;
  c.ContentID = textOf(row[1]);
  c.CID_int = static_cast<std::int32_t>(integerOf(row[2]));
  out.CID = textOf(row[3]);
  // The cast keeps only the low 8 bits, so 300 becomes 44.
  c.ContentCnt = static_cast<std::uint8_t>(integerOf(row[4]));
  c.TAN_int = static_cast<std::int32_t>(integerOf(row[5]));
  out.TAN = textOf(row[6]);
  c.SubCarrierID = textOf(row[7]);
  c.Checkin = dayCount(row[8]);
  c.CheckinComplete = dayCount(row[9]);
  c.Checkout = dayCount(row[10]);
  c.CheckoutComplete = dayCount(row[11]);
  c.CheckinLocation = textOf(row[12]);
  c.CheckoutLocation = textOf(row[13]);
  c.CheckinName = textOf(row[14]);
  c.CheckoutName = textOf(row[15]);
  c.Departure = dayCount(row[16]);
  c.Arrival = dayCount(row[17]);
  out.State = static_cast<std::int32_t>(integerOf(row[18]));
  return out;
}

std::vector<plat::DbValue> insertValues(const vyr4tbhcontent& r) {
  // Negative ids are cast to unsigned before hex, so a TAN_int of -1 gives "FFFFFFFF". State is
  // always written as 0.
  return {text(r.ContentID),
          std::int64_t{r.CID_int},
          text(hexDigits(static_cast<std::uint32_t>(r.CID_int), 4)),
          std::int64_t{r.ContentCnt},
          std::int64_t{r.TAN_int},
          text(hexDigits(static_cast<std::uint32_t>(r.TAN_int), 8)),
          text(r.SubCarrierID),
          dbDateTime(r.Checkin),
          dbDateTime(r.CheckinComplete),
          dbDateTime(r.Checkout),
          dbDateTime(r.CheckoutComplete),
          text(r.CheckinLocation),
          text(r.CheckoutLocation),
          text(r.CheckinName),
          text(r.CheckoutName),
          dbDateTime(r.Departure),
          dbDateTime(r.Arrival),
          std::int64_t{0}};
}

}  // namespace vyr4
