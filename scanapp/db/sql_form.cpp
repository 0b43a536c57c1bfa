/*
 * Runs `ContentTable` operations one at a time on a job thread while the form keeps working on the
 * loop's thread. A request becomes a queued pair of work and continuation: `startNext` moves the
 * single table into `jobs_` when nothing runs, and `ended` takes it back, logs its failures and
 * notices, copies its selection, view and widths into `shown_`, updates `connected_`, then runs
 * the continuation before starting the next job. Keep-alive jobs skip the queue and start
 * directly, and only when nothing is at work or waiting. Each result travels from the job thread
 * to `done` through a shared object captured by both lambdas.
 */
#include "scanapp/db/sql_form.h"

#include <utility>

#include "lib/text/convert.h"

namespace vyr4 {

TSQL::TSQL(TVyr4xBasic& basic, const Clock& clock, plat::EventLoop& loop)
    : forms::Form("SQL", u"SQL", {0, 0, 200, 100}), basic_(basic), clock_(clock), jobs_(loop) {
  setVisible(false);
}

void TSQL::ConnectDatabase(const std::u16string& connectionName, const std::u16string& host,
                           const std::u16string& port, std::function<void(bool)> done) {
  connectionName_ = connectionName;
  address_ = TableAddress{basic_.inifilename(), host, port};
  // Only a keep-alive job is abandoned. Its table went with it, so a fresh one takes the shown
  // selection, view and widths. A busy row operation is kept, and this connect queues behind it.
  if (keeperJob_ && jobs_.busy()) {
    // What the keep-alive is doing belongs to the old parameters.
    jobs_.Abandon();
    keeperJob_ = false;
    table_ = std::make_unique<ContentTable>(address_);
    table_->Adopt(shown_);
  }
  submit(
      [address = address_](ContentTable& table) {
        table.SetAddress(address);
        table.Connect();
      },
      [this, done = std::move(done)] {
        // `ended` sets `connected_` before `then` runs, so `done` sees this connect's result.
        if (done) done(connected_);
      });
}

void TSQL::KeepAlive() {
  if (KeepAliveRunning() || !address_) return;
  const std::uint32_t now = clock_.tick();
  if (connected_) {
    // Unsigned subtraction survives the tick wrapping: lastUse_ 4294967000 and now 704 give 1000.
    if (now - lastUse_ < kIdlePingMs) return;
    // `start` is called directly because `KeepAliveRunning` was false, so nothing is queued.
    // Flagging the job as the keep-alive's lets new parameters abandon it.
    start({[](ContentTable& table) { table.Ping(); }, {}}, true);
    return;
  }
  // A table that is not open comes back with its server, without waiting for a scan.
  if (now - lastReconnect_ < kReconnectMs) return;
  // The time is noted before the try, so a failed connect waits a full 5000 ms for the next one.
  lastReconnect_ = now;
  start({[](ContentTable& table) { table.Connect(); }, {}}, true);
}

void TSQL::submit(TableJobs::Work work, std::function<void()> then) {
  queue_.push_back({std::move(work), std::move(then)});
  startNext();
}

void TSQL::startNext() {
  // `table_` is null while a job holds it, so a second job must wait here.
  if (jobs_.busy() || queue_.empty()) return;
  Queued job = std::move(queue_.front());
  queue_.pop_front();
  start(std::move(job), false);
}

void TSQL::start(Queued job, bool keepAlive) {
  keeperJob_ = keepAlive;
  // Every job's start counts as use, pings included, so an idle link is pinged once per 10 s.
  lastUse_ = clock_.tick();
  jobs_.Start(std::move(table_), std::move(job.work),
              [this, then = std::move(job.then)](std::unique_ptr<ContentTable> table) {
                ended(std::move(table), then);
              });
}

void TSQL::ended(std::unique_ptr<ContentTable> table, const std::function<void()>& then) {
  keeperJob_ = false;
  table_ = std::move(table);
  for (const std::string& failure : table_->TakeFailures()) {
    const std::u16string line = utf2uni(failure);
    basic_.logfile(u"Vyr4ScanApp", line);
    if (echo_) echo_(line);
  }
  // Read before `Adopt` overwrites it, so a change of the refusal alone also calls
  // `onStateChange_`.
  const bool refused = shown_.linkRefused();
  shown_.Adopt(*table_);
  const bool was = connected_;
  connected_ = table_->connected();
  if ((was != connected_ || refused != shown_.linkRefused()) && onStateChange_) onStateChange_();
  for (const TableNotice& notice : table_->TakeNotices()) {
    const std::u16string line = utf2uni(noticeLine(notice));
    basic_.logfile(u"Vyr4ScanApp", line);
    if (echo_) echo_(line);
    if (onTableNotice_) onTableNotice_(notice);
  }
  // A job submitted from `then` goes to the queue's back, and `startNext` takes the front, so the
  // order asked holds.
  if (then) then();
  startNext();
}

void TSQL::submitCount(std::function<int(ContentTable&)> operation, std::function<void(int)> done) {
  // The work writes the result on the job thread. `done` reads it on the loop's thread after the
  // job has ended.
  auto result = std::make_shared<int>(0);
  submit([result,
          operation = std::move(operation)](ContentTable& table) { *result = operation(table); },
         [result, done = std::move(done)] { done(*result); });
}

void TSQL::InsertContents(std::vector<vyr4tbhcontent> rows, bool mayBeStored,
                          ContentTable::BeforeCommit beforeCommit,
                          std::function<void(SaveResult)> done) {
  auto outcome = std::make_shared<SaveResult>();
  submit(
      [outcome, rows = std::move(rows), mayBeStored,
       beforeCommit = std::move(beforeCommit)](ContentTable& table) {
        *outcome = table.InsertContents(rows, mayBeStored, beforeCommit);
      },
      [outcome, done = std::move(done)] { done(*outcome); });
}

void TSQL::StoredScans(std::vector<vyr4tbhcontent> rows,
                       std::function<void(std::optional<std::vector<vyr4tbhcontent>>)> done) {
  auto found = std::make_shared<std::optional<std::vector<vyr4tbhcontent>>>();
  submit([found, rows = std::move(rows)](ContentTable& table) { *found = table.StoredScans(rows); },
         [found, done = std::move(done)] { done(*found); });
}

namespace {
// `note` as the table's hook before a COMMIT, looking at `table` when it runs.
ContentTable::BeforeCommit noting(const TSQL::NoteChange& note, const ContentTable& table) {
  if (!note) return {};
  // The hook refers to the job's own captured `note` and to the table the job runs on, so it is
  // valid only during that call. An empty `note` gives an empty hook.
  return [&note, &table](const DbSession& session) { return note(session, table); };
}
}  // namespace

void TSQL::FindContents(vyr4tbhcontent row, std::function<void(int)> done, NoteChange note) {
  submitCount(
      [row, now = clock_.now(), note = std::move(note)](ContentTable& table) mutable {
        return table.FindContents(row, now, noting(note, table));
      },
      std::move(done));
}

void TSQL::SelectRows(std::vector<std::int64_t> cnts, std::function<void(bool)> done) {
  // The bool travels through the int result as 1 or 0.
  submitCount(
      [cnts = std::move(cnts)](ContentTable& table) { return table.SelectRows(cnts) ? 1 : 0; },
      [done = std::move(done)](int read) { done(read == 1); });
}

void TSQL::CheckoutContents(vyr4tbhcontent row, bool confirm, bool all,
                            std::function<void(int)> done, NoteChange note) {
  submitCount(
      [row = std::move(row), confirm, all, now = clock_.now(),
       note = std::move(note)](ContentTable& table) {
        return table.CheckoutContents(row, confirm, all, now, noting(note, table));
      },
      std::move(done));
}

void TSQL::CompleteCheckout(std::function<void(int)> done, NoteChange note) {
  submitCount(
      [now = clock_.now(), note = std::move(note)](ContentTable& table) {
        return table.CompleteCheckout(now, noting(note, table));
      },
      std::move(done));
}

void TSQL::SetUncertainSession(const DbSession& session) {
  submit([session](ContentTable& table) { table.SetUncertainSession(session); }, {});
}

void TSQL::SelectView(int view, std::function<void(int)> done) {
  submitCount([view](ContentTable& table) { return table.SelectView(view); }, std::move(done));
}

void TSQL::ManualCheckout(vyr4tbhcontent row, std::int64_t cnt, std::function<void(int)> done,
                          NoteChange note) {
  submitCount(
      [row = std::move(row), cnt, now = clock_.now(), note = std::move(note)](ContentTable& table) {
        const int done = table.ManualCheckout(row, cnt, now, noting(note, table));
        const int rows = table.SelectView(-1);
        // Only on success does `done` get the view's row count; kFailed or kUnknown pass through,
        // and the view has been re-read either way.
        return done == 1 ? rows : done;
      },
      std::move(done));
}

std::optional<std::int64_t> TSQL::TooLong(const char* column, const std::u16string& text) const {
  const auto width = shown_.widths().find(column);
  // `shown_` has no widths until a job has opened the table, so nothing is reported then.
  if (width == shown_.widths().end()) return std::nullopt;
  // The server counts characters: a pair of surrogates is one.
  std::int64_t length = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Counts code points: a low surrogate right after a high one adds nothing, so u"a😀" (three
    // units) has length 2, while a lone surrogate counts as one.
    const bool pairEnd = text[i] >= 0xDC00 && text[i] <= 0xDFFF && i > 0 && text[i - 1] >= 0xD800 &&
                         text[i - 1] <= 0xDBFF;
    if (!pairEnd) ++length;
  }
  // A text of 11 characters in a column 10 wide returns 10.
  if (length <= width->second) return std::nullopt;
  return width->second;
}

}  // namespace vyr4
