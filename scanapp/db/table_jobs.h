// Runs one job at a time on the content table on a thread of its own, so that the owner's
// thread never waits for a database server. The owner hands the table over with the job; when
// the job has finished, its end (`Done`, with the table back) runs on the owner's event loop.
//
// A job the owner lets go (`Abandon`, a new `Start`, the runner's end) is waited for by
// nobody: it ends on its own thread within the connection's time-outs, and its table is freed
// without its end ever running.
//
// Owns the running job's thread. Thread: every method on the loop's thread; `Work` runs on the
// job's thread, `Done` on the loop's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/loop/event_loop.h"
#include "scanapp/db/content_table.h"

namespace vyr4 {

class TableJobs {
 public:
  using Work = std::function<void(ContentTable&)>;
  using Done = std::function<void(std::unique_ptr<ContentTable>)>;

  explicit TableJobs(plat::EventLoop& loop);
  ~TableJobs();
  TableJobs(const TableJobs&) = delete;
  TableJobs& operator=(const TableJobs&) = delete;

  // Starts `work` on `table` (not null) on a new thread; a job not yet ended is let go first.
  void Start(std::unique_ptr<ContentTable> table, Work work, Done done);
  // A job was started and its end has not run yet.
  bool busy() const { return running_ != 0; }
  // Lets the job go: its end never runs.
  void Abandon();

 private:
  struct Shared;  // what the job threads share with the runner
  void ended(std::uint64_t job, std::unique_ptr<ContentTable> table, const Done& done);

  std::shared_ptr<Shared> shared_;
  std::uint64_t jobs_ = 0;     // jobs started
  std::uint64_t running_ = 0;  // the job whose end is awaited, 0 for none
  std::thread thread_;
};

}  // namespace vyr4
