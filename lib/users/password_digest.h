// The password digest that user records, login messages and the remembered login carry.
// Not a cryptographic hash: a 32-bit value every program of the product computes alike.
// Thread: any thread (pure function).
#pragma once

#include <cstdint>
#include <string>

namespace vyr4 {

// The three constants of the digest, the same in every program and every stored file.
struct PasswordDigestConstants {
  static constexpr std::uint32_t kInitialDigest = 0x5A3C96E1u;
  static constexpr std::uint32_t kInitialMultiplier = 0x0019660Du;
  static constexpr std::uint32_t kStep = 0x3C6EF35Fu;
};

// Digest of the password's bytes in the system's 8-bit code page (Windows-1252; units it
// lacks count as "?"). The empty password gives kInitialDigest.
std::int32_t calcpassword(std::u16string_view password);

}  // namespace vyr4
