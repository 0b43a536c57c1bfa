// Value texts of the INI engine: tolerant floating-point reading, the general floating-point
// text, and the date-time text "DD.MM.YYYY HH:MM:SS,mmm".
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vyr4 {

// The decimal separator the engine writes and reads first.
inline constexpr char kIniDecimalSeparator = '.';

// A floating-point number with the given separator: optional blanks around it, optional sign,
// digits with at most one separator, optional exponent; nullopt otherwise (also for values
// beyond the double range).
std::optional<double> readFloatText(std::string_view text, char separator);

// Reads `text` as a number; "," and "." both serve as the decimal separator ("1,5" and "1.5"
// are 1.5, "1.234,5" is unreadable); nullopt for an empty or unreadable text.
std::optional<double> readTolerantFloat(std::string_view text);
inline double toDoubleDef(std::string_view text, double def) {
  return readTolerantFloat(text).value_or(def);
}

// Shortest text of up to 15 significant digits: fixed notation for exponents -4 to 14
// ("0.0001", "123.5"), otherwise "1.5E-5", "1E20"; "NAN", "INF", "-INF" for non-numbers.
std::string generalFloatText(double value, char separator = kIniDecimalSeparator);

// "DD.MM.YYYY HH:MM:SS,mmm" of a date-time of the years 1 to 9999; nullopt otherwise.
std::optional<std::string> dateTimeText(double t);

// A date-time written by dateTimeText (or without ",mmm": then no milliseconds, and with 1 to
// 3 fraction digits after "," or "." at position 20: "5" is 500 ms). Texts of up to 18 bytes
// are read as a day number with toDoubleDef. nullopt for fields out of range, the year 9999,
// and fields that form no calendar date.
std::optional<double> readDateTimeText(std::string_view text);

}  // namespace vyr4
