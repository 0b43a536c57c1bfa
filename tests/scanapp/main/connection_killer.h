// Ends the scan station's database session while one of its statements sleeps in a trigger of
// the table, as a link that dies inside a statement.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/fixtures/hang_deadline.h"
#include "tests/fixtures/mariadb/mariadb_server.h"

namespace vyr4::test {

// Kills the station's connection while one of its statements sleeps in the table's trigger,
// from a thread of its own (the station's thread waits inside the statement); `beforeKill` runs
// first, on that thread. The trigger takes the user lock kSleepLock before it sleeps: its holder
// is the session to kill (the schema tables are not asked: their statements have brought the
// server down under load).
constexpr char kSleepLock[] = "vyr4_test_sleeping";

class ConnectionKiller {
 public:
  ConnectionKiller(MariaDbServer& server, std::function<void()> beforeKill)
      : thread_([this, &server, beforeKill = std::move(beforeKill)] {
          const auto deadline = std::chrono::steady_clock::now() + kHangDeadline;
          while (std::chrono::steady_clock::now() < deadline) {
            std::string id;
            server.rootQuery(std::string("SELECT IFNULL(IS_USED_LOCK('") + kSleepLock + "'), '')",
                             &id);
            if (!id.empty()) {
              if (beforeKill) beforeKill();
              killed_ = server.rootQuery("KILL CONNECTION " + id);
              return;
            }
            std::this_thread::sleep_for(
                std::chrono::milliseconds(5));  // polls the server for the lock's holder
          }
        }) {}
  ~ConnectionKiller() { join(); }
  bool join() {
    if (thread_.joinable()) thread_.join();
    return killed_;
  }

 private:
  std::atomic<bool> killed_{false};
  std::thread thread_;
};

}  // namespace vyr4::test
