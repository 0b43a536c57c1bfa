// User-management commands of any text from any connection number into HandleCommand on an
// in-memory store; afterwards the store is saved, reloaded and compared with memory: every
// record a command accepted must survive the file.
//
// Input: records, each two bytes of connection number, a length byte and that many bytes of
// command text. Checks: nothing crashes, the requests taken name existing records, and the
// reloaded store equals the one in memory.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "server/services/users/user_commands.h"

namespace {

using namespace vyr4;
using namespace vyr4::users;

std::filesystem::path File() {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("user_command_fuzz." + std::to_string(::getpid()) + ".kvd");
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static UserStore& store = *new UserStore();
  static UserStore& reloaded = *new UserStore();
  static UserRequests& requests = *new UserRequests();
  store.Clear();
  SetDefaultUserData(store, {1, 2, 3, 4, 5, 6});
  store.loaded = true;
  bool changed = false;
  std::size_t at = 0;
  while (at + 3 <= size) {
    const int conid = (data[at] | (data[at + 1] << 8)) % 1200;
    const std::size_t length = std::min<std::size_t>(data[at + 2], size - at - 3);
    at += 3;
    const std::string text(reinterpret_cast<const char*>(data + at), length);
    at += length;
    changed =
        HandleCommand(store, requests, text, conid).kind == CommandResult::kChanged || changed;
  }
  UserRequests::Answer answer;
  for (int conid = 0; conid < UserRequests::kConnections; ++conid) {
    while (requests.Take(conid, answer, store)) {
      const int limit = answer.kind == UserRequests::Answer::kGroup ? kGroups : kUsers;
      if (answer.number < 0 || answer.number >= limit) std::abort();
    }
    if (requests.Waiting(conid)) std::abort();
  }
  if (!changed) return 0;
  std::filesystem::remove(File());
  if (!SaveUserData(store, File())) std::abort();
  if (LoadUserData(reloaded, File()) != LoadResult::kLoaded) std::abort();
  std::filesystem::remove(File());
  // Inactive records are not written; only what is in use must come back.
  for (int n = 0; n < kUsers; ++n) {
    const auto i = static_cast<std::size_t>(n);
    if (store.users[i].active != 0 && !(store.users[i] == reloaded.users[i])) std::abort();
    if (store.profiles[i].active != 0 && !(store.profiles[i] == reloaded.profiles[i])) std::abort();
  }
  for (std::size_t g = 0; g < kGroups; ++g) {
    if ((store.groups[g].flags & vyraccessgroup::kDefined) != 0 &&
        !(store.groups[g] == reloaded.groups[g]))
      std::abort();
  }
  if (store.dataversion != reloaded.dataversion) std::abort();
  return 0;
}
