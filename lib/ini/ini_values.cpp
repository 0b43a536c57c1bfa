/*
 * Converts between doubles and the texts stored in INI values. readFloatText checks the number's
 * shape by hand and leaves the digits to std::from_chars; readTolerantFloat retries with the other
 * decimal mark swapped in; generalFloatText prints up to 15 significant digits in fixed or
 * exponent form. The date functions write a fixed-width day-first text from decodeDateTime's parts
 * and read it back field by field into encodeDateTime, taking short texts as a plain number.
 */
#include "lib/ini/ini_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "lib/text/convert.h"
#include "lib/time/datetime.h"

namespace vyr4 {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Field of a fixed-position text (position counted from 1) read with the integer rule;
// nullopt when unreadable or missing.
std::optional<int> fieldAt(std::string_view text, std::size_t position, std::size_t length) {
  // Position 0 wraps to the largest size_t and fails this test like a position past the end; a
  // field cut short by the end of the text is read as far as it goes.
  if (position - 1 >= text.size()) return std::nullopt;
  return parse_int(text.substr(position - 1, length));
}

bool inRange(const std::optional<int>& v, int low, int high) {
  return v && *v >= low && *v <= high;
}

}  // namespace

std::optional<double> readFloatText(std::string_view text, char separator) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string normal(text);
  std::size_t start = 0;
  // std::from_chars takes no leading "+", so a sign is skipped here and a "-" is applied to the
  // result.
  if (!normal.empty() && (normal[0] == '+' || normal[0] == '-')) start = 1;
  // A second sign is refused: "++1" and "-+1" give nullopt.
  if (start < normal.size() && normal[start] == '+') return std::nullopt;
  // Only digits and the separator may begin the number (no "inf", "nan", hexadecimal floats).
  const bool separatorFirst = start < normal.size() && normal[start] == separator;
  if (start >= normal.size() || !(isDigit(normal[start]) || separatorFirst)) return std::nullopt;
  for (char& c : normal) {
    // With separator ",", "-1,5" becomes "1.5" from the start position and yields -1.5, while
    // "1.5" is refused because its "." is not the separator.
    if (c == separator) {
      c = '.';
    } else if (c == '.') {
      return std::nullopt;  // a "." that is not the separator
    }
  }
  const char* first = normal.data() + start;
  const char* last = normal.data() + normal.size();
  double value = 0;
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  // The whole text must be consumed: "1,2,3" becomes "1.2.3", parsing stops at the second "." and
  // the text is refused.
  if (error != std::errc() || end != last) return std::nullopt;
  return start == 1 && normal[0] == '-' ? -value : value;
}

std::optional<double> readTolerantFloat(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (const auto v = readFloatText(text, kIniDecimalSeparator)) return v;
  // Only the first character that is neither sign, digit nor exponent letter is examined: a "," or
  // "." there is replaced by kIniDecimalSeparator and the text read once more; anything else, a
  // blank included, refuses it.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' || c == '-' || isDigit(c) || c == 'E' || c == 'e') continue;
    if (c != ',' && c != '.') return std::nullopt;
    std::string swapped(text);
    swapped[i] = kIniDecimalSeparator;
    return readFloatText(swapped, kIniDecimalSeparator);
  }
  return std::nullopt;
}

std::string generalFloatText(double value, char separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Zero, negative zero included, is written as "0".
  if (value == 0) return "0";
  char buffer[32];
  // One digit before the point and 14 after give 15 significant digits.
  std::snprintf(buffer, sizeof buffer, "%.14e", value);
  // buffer: [-]d.ddddddddddddddde[+-]xx
  std::string_view text(buffer);
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t ePos = text.find('e');
  std::string digits;
  digits += text[0];
  digits += text.substr(2, ePos - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exponent = std::atoi(std::string(text.substr(ePos + 1)).c_str());

  std::string out = negative ? "-" : "";
  // 1234.5 gives digits "12345" and exponent 3, so four integer digits "1234", the separator and
  // "5"; 0.00012 gives exponent -4, so "0", the separator, three zeros and "12".
  if (exponent >= -4 && exponent <= 14) {
    if (exponent < 0) {
      out += '0';
      out += separator;
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      const auto intDigits = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= intDigits) {
        out += digits;
        out.append(intDigits - digits.size(), '0');
      } else {
        out += digits.substr(0, intDigits);
        out += separator;
        out += digits.substr(intDigits);
      }
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += separator;
      out += digits.substr(1);
    }
    // The exponent follows "E" with no plus sign or padding: 1e20 gives "1E20", 1.5e-7 gives "1",
    // the separator, "5E-7".
    out += 'E';
    out += std::to_string(exponent);
  }
  return out;
}

std::optional<std::string> dateTimeText(double t) {
  const auto p = decodeDateTime(t);
  // Rejecting other years keeps the text at 23 characters: "DD.MM.YYYY HH:MM:SS,mmm".
  if (!p || p->year < 1 || p->year > 9999) return std::nullopt;
  return padded_decimal(p->day, 2) + "." + padded_decimal(p->month, 2) + "." +
         padded_decimal(p->year, 4) + " " + padded_decimal(p->hour, 2) + ":" +
         padded_decimal(p->minute, 2) + ":" + padded_decimal(p->second, 2) + "," +
         padded_decimal(p->millisecond, 3);
}

std::optional<double> readDateTimeText(std::string_view text) {
  // Up to 18 characters are read as a plain number; the date form without milliseconds already has
  // 19.
  if (text.size() <= 18) return readTolerantFloat(text);
  const auto day = fieldAt(text, 1, 2);
  const auto month = fieldAt(text, 4, 2);
  const auto year = fieldAt(text, 7, 4);
  const auto hour = fieldAt(text, 12, 2);
  const auto minute = fieldAt(text, 15, 2);
  const auto second = fieldAt(text, 18, 2);
  // Only the digit fields at fixed positions are read; the characters between them are not
  // examined. Day and month 0 pass this check, year 9999 does not.
  if (!inRange(day, 0, 31) || !inRange(month, 0, 12) || !year || *year == 9999 ||
      !inRange(hour, 0, 23) || !inRange(minute, 0, 59) || !inRange(second, 0, 59)) {
    return std::nullopt;
  }
  int millisecond = 0;
  // A fraction needs "," or "." at position 20 and at least one digit; shorter fractions are
  // scaled, ",5" giving 500 ms and ",05" 50. A fraction with any non-digit leaves the milliseconds
  // at 0 instead of refusing the text.
  if (text.size() > 20 && (text[19] == ',' || text[19] == '.')) {
    const std::string_view fraction = text.substr(20, 3);
    bool digitsOnly = !fraction.empty();
    int value = 0;
    for (const char c : fraction) {
      digitsOnly = digitsOnly && isDigit(c);
      value = value * 10 + (c - '0');
    }
    if (digitsOnly) {
      for (std::size_t n = fraction.size(); n < 3; ++n) value *= 10;
      millisecond = value;
    }
  }
  return encodeDateTime(DateTimeParts{*year, *month, *day, *hour, *minute, *second, millisecond});
}

}  // namespace vyr4
