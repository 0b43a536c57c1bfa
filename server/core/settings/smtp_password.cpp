/*
 * Converts a UTF-16 password to the hex text kept in settings and back: each UTF-8 byte becomes
 * two filler digits plus the byte rotated left by a count that steps from 1 to kSmtpRotationCycle
 * and wraps, and decoding ignores the filler and rotates right with the same count sequence.
 */
#include "server/core/settings/smtp_password.h"

#include <memory>
#include <random>

#include "lib/text/convert.h"

namespace vyr4 {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

std::uint8_t RotateLeft(std::uint8_t b, int n) {
  return static_cast<std::uint8_t>((b << n) | (b >> (8 - n)));
}

std::uint8_t RotateRight(std::uint8_t b, int n) {
  return static_cast<std::uint8_t>((b >> n) | (b << (8 - n)));
}

int NextRotation(int n) {
  return n >= kSmtpRotationCycle ? 1 : n + 1;
}

void AppendHexByte(std::string& out, unsigned value) {
  out.push_back(kHexDigits[(value >> 4) & 0x0F]);
  out.push_back(kHexDigits[value & 0x0F]);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

SmtpFillerSource MakeSmtpFillerSource() {
  auto engine = std::make_shared<std::minstd_rand>(std::random_device{}());
  // The engine is held by a shared pointer, so copies of the returned function draw from one
  // sequence.
  return [engine] { return static_cast<unsigned>((*engine)()); };
}

std::string EncodeSmtpPassword(std::u16string_view password, const SmtpFillerSource& filler) {
  const std::string bytes = uni2utf(password);
  std::string out;
  out.reserve(bytes.size() * 4);
  int n = 1;
  for (const char c : bytes) {
    // The modulo keeps the filler below 255, so it always fits in two hex digits.
    AppendHexByte(out, filler() % kSmtpFillerBound);
    // Example: byte 0x41 at count 1 rotates left to 0x82, written as 82.
    AppendHexByte(out, RotateLeft(static_cast<std::uint8_t>(c), n));
    n = NextRotation(n);
  }
  return out;
}

std::u16string DecodeSmtpPassword(std::string_view scrambled) {
  std::string bytes;
  int n = 1;
  for (std::size_t i = 0; i + 4 <= scrambled.size(); i += 4) {
    const int high = HexValue(scrambled[i + 2]);
    const int low = HexValue(scrambled[i + 3]);
    std::uint8_t b = 0x20;
    if (high >= 0 && low >= 0) b = RotateRight(static_cast<std::uint8_t>(high * 16 + low), n);
    bytes.push_back(static_cast<char>(b));
    n = NextRotation(n);
  }
  return utf2uni(bytes);
}

}  // namespace vyr4
