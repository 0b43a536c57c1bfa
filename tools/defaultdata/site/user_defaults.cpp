#include "tools/defaultdata/site/user_defaults.h"

#include <memory>

#include "server/services/users/initial_passwords.h"
#include "server/services/users/user_store.h"

namespace vyr4::demo {

bool WriteUserDefaults(const std::filesystem::path& folder, const std::u16string& defaultsFolder,
                       std::string& error) {
  const std::filesystem::path file = folder / kUserDefaultsFile;
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) return true;
  auto store = std::make_unique<users::UserStore>();
  store->Clear();
  const users::InitialPasswords passwords = users::ReadInitialPasswords({defaultsFolder});
  users::SetDefaultUserData(*store, users::Digests(passwords));
  const std::filesystem::path list = folder / users::kInitialPasswordsFileName;
  std::filesystem::remove(list, ec);  // a list left from earlier data would mislead
  // The list first: a data file without its passwords would lock everybody out.
  if (!users::WriteGeneratedPasswords(list, passwords, *store) ||
      !users::SaveUserData(*store, file)) {
    error = "cannot write the default user data in " + folder.string();
    return false;
  }
  return true;
}

}  // namespace vyr4::demo
