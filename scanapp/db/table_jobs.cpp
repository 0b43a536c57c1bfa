#include "scanapp/db/table_jobs.h"

#include <mutex>
#include <utility>

namespace vyr4 {

struct TableJobs::Shared {
  std::mutex mutex;
  plat::EventLoop* loop = nullptr;  // guarded by `mutex`; null once the runner is gone
  TableJobs* owner = nullptr;       // the loop's thread only
};

TableJobs::TableJobs(plat::EventLoop& loop) : shared_(std::make_shared<Shared>()) {
  shared_->loop = &loop;
  shared_->owner = this;
}

TableJobs::~TableJobs() {
  Abandon();
  shared_->owner = nullptr;
  std::lock_guard lock(shared_->mutex);
  shared_->loop = nullptr;
}

void TableJobs::Start(std::unique_ptr<ContentTable> table, Work work, Done done) {
  Abandon();
  const std::uint64_t job = ++jobs_;
  running_ = job;
  // The job's end carries the table back in a shared holder (a posted call is copyable).
  auto holder = std::make_shared<std::unique_ptr<ContentTable>>(std::move(table));
  thread_ =
      std::thread([shared = shared_, holder, job, work = std::move(work), done = std::move(done)] {
        try {
          work(**holder);
        } catch (...) {
          // A job that throws ends like one that failed: its table says what it left.
        }
        std::lock_guard lock(shared->mutex);
        if (shared->loop == nullptr) return;
        shared->loop->post([shared, holder, job, done] {
          if (shared->owner != nullptr) shared->owner->ended(job, std::move(*holder), done);
        });
      });
}

void TableJobs::ended(std::uint64_t job, std::unique_ptr<ContentTable> table, const Done& done) {
  if (job != running_) return;  // let go: its table goes with it
  running_ = 0;
  thread_.join();  // it has posted its end and returns
  done(std::move(table));
}

void TableJobs::Abandon() {
  running_ = 0;
  if (thread_.joinable()) thread_.detach();
}

}  // namespace vyr4
