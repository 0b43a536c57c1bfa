/*
 * Builds the initial passwords of the default users and records the generated ones.
 * ReadInitialPasswords takes each user's password from the first defaults file that holds its key,
 * or draws a random one and marks it generated. Digests turns the result into the digests the
 * store keeps. WriteGeneratedPasswords then lists only the generated passwords, naming each user
 * from the store, so it needs a store that already holds the default users.
 */
#include "server/services/users/initial_passwords.h"

#include <cerrno>
#include <random>

#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"
#include "lib/users/password_digest.h"
#include "platform/fs/atomic_file.h"

namespace vyr4::users {
namespace {

constexpr char kDefaultsFile[] = "Vyr4xOvano_dflt.ini";
constexpr std::size_t kGeneratedLength = 12;

std::string RandomPassword(const std::function<std::uint32_t()>& random) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // sizeof counts the closing NUL, so this is 62. UINT32_MAX % 62 is 3, so kLimit is 4294967292,
  // and values 0..4294967291 hit each character equally often.
  constexpr std::uint32_t kSize = sizeof kAlphabet - 1;
  // Values at or above the last whole multiple of the alphabet are drawn again (no bias).
  constexpr std::uint32_t kLimit = UINT32_MAX - UINT32_MAX % kSize;
  std::string password;
  // The loop ends only after twelve values below kLimit have been drawn, however many are
  // rejected.
  while (password.size() < kGeneratedLength) {
    const std::uint32_t value = random();
    if (value < kLimit) password += kAlphabet[value % kSize];
  }
  return password;
}

}  // namespace

InitialPasswords ReadInitialPasswords(const std::vector<std::u16string>& folders,
                                      std::function<std::uint32_t()> random) {
  std::random_device device;
  // The lambda holds `device` by reference; it is used only within this call, while `device` still
  // exists.
  if (!random) random = [&device] { return static_cast<std::uint32_t>(device()); };
  InitialPasswords result;
  std::vector<TVyr4xIni> files;
  for (const std::u16string& folder : folders)
    if (!folder.empty()) files.emplace_back(folder + utf2uni(kDefaultsFile));
  for (int n = 1; n <= kDefaultUsers; ++n) {
    const std::u16string key = u"InitialPassword" + utf2uni(std::to_string(n));
    std::string& password = result.passwords[static_cast<std::size_t>(n - 1)];
    for (const TVyr4xIni& file : files) {
      // A line end can never be a stored value, so it marks the missing key.
      const std::string value = file.ReadRawString(u"UserSrv", key, "\n");
      if (value == "\n") continue;
      password = value;
      break;
    }
    if (password.empty()) {
      password = RandomPassword(random);
      result.generated[static_cast<std::size_t>(n - 1)] = true;
    }
  }
  return result;
}

std::array<std::int32_t, kDefaultUsers> Digests(const InitialPasswords& passwords) {
  std::array<std::int32_t, kDefaultUsers> digests{};
  for (std::size_t i = 0; i < digests.size(); ++i)
    digests[i] = calcpassword(utf2uni(passwords.passwords[i]));
  return digests;
}

bool WriteGeneratedPasswords(const std::filesystem::path& file, const InitialPasswords& passwords,
                             const UserStore& store, std::error_code* why) {
  std::error_code ignored;
  std::error_code& error = why != nullptr ? *why : ignored;
  std::string text;
  for (int n = 1; n <= kDefaultUsers; ++n) {
    const auto i = static_cast<std::size_t>(n - 1);
    if (!passwords.generated[i]) continue;
    // Password slots count from 0, but the store's slot for default user n is users[n].
    text += std::to_string(n) + ";" + store.users[static_cast<std::size_t>(n)].name + ";" +
            passwords.passwords[i] + "\n";
  }
  // The error is cleared on every path, so a true result never carries an old error.
  error.clear();
  if (text.empty()) return true;
  // Whether the file existed is noted first, so a failed write removes only a file this call
  // created.
  const bool existed = std::filesystem::exists(file, error);
  if (error) return false;
  // errno is reset so that a stale value is not reported; EIO stands in when makeOwnerOnly fails
  // without setting it.
  errno = 0;
  if (!makeOwnerOnly(file)) {
    error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    return false;
  }
  if (writeFileAtomically(file, text, &error)) return true;
  std::error_code removeError;
  // Removal errors are dropped; the reported error stays the write's.
  if (!existed) std::filesystem::remove(file, removeError);
  return false;
}

}  // namespace vyr4::users
