/*
 * Computes history time by walking the transport history backwards. recordsBack reads the whole
 * records from the newest back, a block per read, and skips those transportAt rejects.
 * historyTimeBack gives each record its time through historyTimeOf and adds up the capped gaps to
 * the newer timed record. firstWithinHistoryTime uses that sum to find where a span of history
 * time begins, and keeps its answer for the file size and span it was computed for.
 */
#include "lib/history/history_time.h"

#include <algorithm>
#include <vector>

#include "lib/history/transport_history.h"

namespace vyr4 {

std::optional<double> historyTimeOf(const TransportFields& r) {
  if ((r.flags & trflag::kMarked) != 0) return std::nullopt;
  return (r.flags & trflag::kEnded23) != 0 ? r.lastTime : r.eventTime;
}

double historyGap(double earlier, double later) {
  const double gap = later - earlier;
  // Example: earlier 1.0 and later 1.5 give a gap of 0.5, which is capped at 1/24; later 0.9 gives
  // 0.
  return gap > 0 ? std::min(gap, kHistoryGapCap) : 0;  // not a number: none
}

std::uint32_t TransportHistory::firstWithinHistoryTime(double span) {
  // Asked at many events in a row: only an append (or another instance's) moves the answer.
  const std::int64_t size = openfahrtdbread() == 0 ? history_.size() : -1;
  // The cached answer is reused only when both the file size (-1 when it cannot be opened) and the
  // span match.
  if (within_ && within_->size == size && within_->span == span) return within_->first;
  std::uint32_t first = 0;
  // Once the summed history time passes `span`, record `n` lies outside it. Example: span 0.1 and
  // sums 0, 0.04, 0.08, 0.12 at recNo 10, 9, 8, 7 give first 8. If no sum passes the span, first
  // stays 0 and the whole history counts.
  const bool read = historyTimeBack([&](std::uint32_t n, double, double after) {
    if (after <= span) return true;
    first = n + 1;
    return false;
  });
  if (!read) {
    within_.reset();
    return 0;  // unreadable: none counts as left over
  }
  // Only a complete walk is cached.
  within_ = WithinAnswer{size, span, first};
  return first;
}

bool TransportHistory::historyTimeBack(const HistoryTimeVisit& visit) {
  // The time of the last timed record visited. Records without a time are skipped, so the gap runs
  // across them to the next timed record.
  std::optional<double> newer;
  double sum = 0;
  return recordsBack([&](const TransportFields& record) {
    const std::optional<double> time = historyTimeOf(record);
    if (!time) return true;
    if (newer) sum += historyGap(*time, *newer);
    newer = time;
    return visit(record.recNo, *time, sum);
  });
}

bool TransportHistory::recordsBack(const RecordVisit& visit) {
  if (openfahrtdbread() != 0) return false;
  const std::int64_t size = history_.size();
  // A file shorter than one record holds nothing: true, and the visitor is never called.
  if (size < static_cast<std::int64_t>(kTransportSize)) return true;
  // From the newest whole record back, a block of records per read.
  constexpr std::uint64_t kBlockRecords = 1024;
  std::vector<std::uint8_t> block;
  for (std::uint64_t end = static_cast<std::uint64_t>(size) / kTransportSize; end > 0;) {
    // Example: 2500 whole records are read as [1476, 2500), [452, 1476) and [0, 452). A torn tail
    // is left out by the division above.
    const std::uint64_t begin = end > kBlockRecords ? end - kBlockRecords : 0;
    block.resize((end - begin) * kTransportSize);
    if (history_.readAt(begin * kTransportSize, block.data(), block.size()) != DataFile::Io::Ok) {
      return false;
    }
    // Counts down from end - 1 to begin inclusive without the unsigned index wrapping below zero.
    for (std::uint64_t n = end; n-- > begin;) {
      TransportBytes raw;
      std::copy_n(block.data() + (n - begin) * kTransportSize, raw.size(), raw.begin());
      if (!transportAt(raw, n)) continue;
      TransportFields record;
      fromBytes(raw, record);
      // A stop asked for by the visitor is success, not a failure.
      if (!visit(record)) return true;
    }
    end = begin;
  }
  return true;
}

}  // namespace vyr4
