/*
 * Reads process facts from /proc and starts and stops programs with POSIX calls. Listing walks the
 * numeric /proc entries, keeps those owned by the effective user and resolves each executable
 * through processExecutable, which reads the /proc/PID/exe link. Liveness comes from the state
 * letter in /proc/PID/stat, which stopProcess polls through waitUntilEnded. spawnProcess builds a
 * null-terminated argument array and spawn settings, then hands the child to a detached thread
 * that waits for it.
 */
#include "platform/process/process.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <thread>

extern char** environ;

namespace vyr4 {
namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

// readlink neither terminates nor reports truncation, so a result that fills the whole buffer may
// be cut: the buffer doubles (256, 512, 1024, ...) until the length comes back strictly smaller
// than the buffer.
std::optional<std::string> readLink(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// The state letter of /proc/PID/stat ('R', 'S', 'Z', ...), 0 when unreadable.
char processState(ProcessId pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  // The command name in parentheses may itself hold ')' or spaces, so the state is found after the
  // last ')': in "42 (a) b) S 1" close is the ')' before " S", and close + 2 is 'S'.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return 0;
  return line[close + 2];
}

bool isPidName(const char* name) {
  if (*name == '\0') return false;
  for (; *name; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

class ProcFsList final : public ProcessList {
 public:
  std::vector<ProcessEntry> snapshot() const override {
    std::vector<ProcessEntry> list;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return list;
    const uid_t me = ::geteuid();
    while (const dirent* d = ::readdir(proc)) {
      if (!isPidName(d->d_name)) continue;
      const std::string dir = std::string("/proc/") + d->d_name;
      struct stat info {};
      if (::stat(dir.c_str(), &info) != 0 || info.st_uid != me) continue;
      const ProcessId pid = std::atoi(d->d_name);
      auto exe = processExecutable(pid);
      if (!exe) continue;  // kernel threads, zombies, other users
      ProcessEntry entry;
      entry.pid = pid;
      // rfind gives npos when there is no '/', and npos + 1 wraps to 0, so then the whole path
      // becomes the name.
      entry.exeName = exe->substr(exe->rfind('/') + 1);
      entry.exePath = std::move(*exe);
      list.push_back(std::move(entry));
    }
    ::closedir(proc);
    return list;
  }
};

// RAII holders of the spawn attribute objects.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};
struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

// Polls every 5 ms; a zero limit still checks once before giving up.
bool waitUntilEnded(ProcessId pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (!processRunning(pid)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

std::optional<std::string> processExecutable(ProcessId pid) {
  auto exe =
      readLink(pid == 0 ? std::string("/proc/self/exe") : "/proc/" + std::to_string(pid) + "/exe");
  if (!exe || exe->empty()) return std::nullopt;
  if (exe->ends_with(kDeletedSuffix)) exe->resize(exe->size() - kDeletedSuffix.size());
  return exe;
}

const ProcessList& systemProcessList() {
  static const ProcFsList list;
  return list;
}

std::optional<ProcessId> spawnProcess(std::span<const std::string> argv,
                                      const std::string& workingDir, std::error_code* error) {
  auto fail = [error](int code) -> std::optional<ProcessId> {
    if (error) *error = std::error_code(code, std::generic_category());
    return std::nullopt;
  };
  if (argv.empty() || argv[0].empty()) return fail(EINVAL);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers point into the caller's strings, alive for the whole posix_spawnp call; the
  // const_cast only meets its non-const signature.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  SpawnActions actions;
  if (!workingDir.empty()) {
    const int rc = posix_spawn_file_actions_addchdir_np(&actions.actions, workingDir.c_str());
    if (rc != 0) return fail(rc);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3);
  SpawnAttributes attributes;
  // The child starts with no blocked signals and every signal at its default action rather than
  // the caller's mask and ignored signals; SETSID gives it a new session.
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes.attributes, &none);
  posix_spawnattr_setsigdefault(&attributes.attributes, &all);
  posix_spawnattr_setflags(&attributes.attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc =
      posix_spawnp(&pid, args[0], &actions.actions, &attributes.attributes, args.data(), environ);
  if (rc != 0) return fail(rc);
  // Nobody waits for the child: a small waiter reaps it so it does not stay a zombie.
  std::thread([pid] {
    int status = 0;
    // Retried only on EINTR; any other failure ends the thread.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  if (error) error->clear();
  return pid;
}

bool processRunning(ProcessId pid) {
  if (pid <= 0) return false;
  const char state = processState(pid);
  // 'Z' is a zombie and 'X' a dead task; an unreadable stat (0) also counts as not running.
  return state != 0 && state != 'Z' && state != 'X';
}

bool stopProcess(ProcessId pid, std::chrono::milliseconds grace,
                 std::chrono::milliseconds killWait) {
  if (!processRunning(pid)) return true;
  // ESRCH means the process vanished between the check and the signal, which counts as ended;
  // other kill failures fall through to waiting.
  if (::kill(pid, SIGTERM) != 0 && errno == ESRCH) return true;
  if (waitUntilEnded(pid, grace)) return true;
  if (::kill(pid, SIGKILL) != 0 && errno == ESRCH) return true;
  return waitUntilEnded(pid, killWait);
}

}  // namespace vyr4
