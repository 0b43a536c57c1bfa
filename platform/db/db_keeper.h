// Runs one job at a time on a database connection on a thread of its own (a ping, opening a
// lost link), so that the owner's thread never waits for a server that does not answer. The
// owner hands the connection over with the job and takes it back with the job's outcome; in
// between only the job's thread touches it.
//
// A job still running when the owner lets it go (`Abandon`, a new `Start`, the keeper's end)
// is waited for by nobody: it ends on its own thread within the connection's time-outs, and
// that thread then frees the connection it held.
//
// Owns the running job's thread. Thread: every method on the owner's thread (one thread).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/db/db_connection.h"

namespace vyr4::plat {

class DbKeeper {
 public:
  // The work on the connection: "" when it succeeded, otherwise which step failed.
  using Job = std::function<std::string(DbConnection&)>;

  struct Outcome {
    std::unique_ptr<DbConnection> link;  // the connection handed over, in the state the job left
    std::string failure;                 // as the job returned it
  };

  DbKeeper() = default;
  ~DbKeeper();
  DbKeeper(const DbKeeper&) = delete;
  DbKeeper& operator=(const DbKeeper&) = delete;

  // Starts `job` on `link` (not null) on a new thread; a job not yet taken is abandoned first.
  void Start(std::unique_ptr<DbConnection> link, Job job);
  // A job was started and its outcome has not been taken yet.
  bool busy() const { return run_ != nullptr; }
  // The job is still at work.
  bool running() const;
  // The finished job's outcome, without waiting; nothing while it runs or when there is none.
  std::optional<Outcome> Take();
  // The job's outcome once it has finished (the caller waits); nothing when there is none.
  std::optional<Outcome> Wait();
  // Lets the job go: its outcome will never be taken.
  void Abandon();

 private:
  struct Run;  // what the job's thread shares with the keeper
  Outcome collect();

  std::shared_ptr<Run> run_;
  std::thread thread_;
};

}  // namespace vyr4::plat
