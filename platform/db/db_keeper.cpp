/*
 * Runs one job on a handed-over DbConnection on its own thread. `Start` moves the connection into
 * a shared Run, `Take` or `Wait` join the thread and hand the Outcome back through `collect`, and
 * `Abandon` lets a job go; `Start` and the destructor both abandon first, so at most one job
 * thread belongs to the keeper.
 */
#include "platform/db/db_keeper.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

namespace vyr4::plat {

struct DbKeeper::Run {
  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;  // guarded by `mutex`; `outcome` is the keeper's again once set
  Outcome outcome;
};

DbKeeper::~DbKeeper() {
  Abandon();
}

void DbKeeper::Start(std::unique_ptr<DbConnection> link, Job job) {
  // Assigning to a joinable std::thread would end the program, so the previous thread is detached
  // or joined first.
  Abandon();
  auto run = std::make_shared<Run>();
  run->outcome.link = std::move(link);
  // The thread holds its own share of `run`: an abandoned job still has its connection.
  thread_ = std::thread([run, job = std::move(job)] {
    std::string failure;
    // An exception is turned into the failure text, so it never escapes the thread.
    try {
      failure = job(*run->outcome.link);
    } catch (const std::exception& error) {
      failure = error.what();
    }
    std::lock_guard lock(run->mutex);
    run->outcome.failure = std::move(failure);
    run->finished = true;
    run->ended.notify_all();
  });
  run_ = std::move(run);
}

bool DbKeeper::running() const {
  if (!run_) return false;
  std::lock_guard lock(run_->mutex);
  return !run_->finished;
}

std::optional<DbKeeper::Outcome> DbKeeper::Take() {
  if (!busy() || running()) return std::nullopt;
  return collect();
}

std::optional<DbKeeper::Outcome> DbKeeper::Wait() {
  if (!busy()) return std::nullopt;
  {
    std::unique_lock lock(run_->mutex);
    run_->ended.wait(lock, [this] { return run_->finished; });
  }
  return collect();
}

DbKeeper::Outcome DbKeeper::collect() {
  // Called only once `finished` is set, so the join returns as soon as the thread leaves its
  // lambda.
  thread_.join();
  Outcome outcome = std::move(run_->outcome);
  run_.reset();
  return outcome;
}

void DbKeeper::Abandon() {
  if (!busy()) return;
  if (running()) {
    // The detached thread keeps its own share of `run`; the connection is freed when that thread
    // drops the last share.
    thread_.detach();
  } else {
    thread_.join();
  }
  run_.reset();
}

}  // namespace vyr4::plat
