// The scrambled form in which the customer file keeps the mail password.
//
// Four upper-case hexadecimal digits per byte of the password's UTF-8 form: two filler
// digits that carry nothing, then the byte rotated left by its position's rotation count
// (1, 2, ... kSmtpRotationCycle, then 1 again). The filler is drawn anew at every write.
// This only keeps the password from being read at a glance; the file itself is kept
// readable by its owner only.
// Thread: pure functions, any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vyr4 {

// Largest rotation count; the same in writer and reader, so it is part of the file format.
inline constexpr int kSmtpRotationCycle = 7;
// Filler values are below this bound.
inline constexpr unsigned kSmtpFillerBound = 255;

// Next pseudo-random filler value (reduced below kSmtpFillerBound by the encoder).
using SmtpFillerSource = std::function<unsigned()>;

// A filler source seeded from the system's random device.
SmtpFillerSource MakeSmtpFillerSource();

std::string EncodeSmtpPassword(std::u16string_view password, const SmtpFillerSource& filler);

// Never fails: a text shorter than 4 characters gives the empty password, a group whose
// last two digits are not hexadecimal gives a blank (0x20), a trailing part group is ignored.
std::u16string DecodeSmtpPassword(std::string_view scrambled);

}  // namespace vyr4
