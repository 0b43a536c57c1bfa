#include "site.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "lib/can/recording_format.h"
#include "lib/can/vyr4x_can.h"
#include "lib/history/vyr4x_fahrt_db.h"
#include "lib/text/convert.h"
#include "lib/time/datetime.h"
#include "said_once.h"
#include "server/can/canscan/file_health_run.h"
#include "server/can/canscan/scan_engine.h"
#include "server/can/eventscan/event_scan_engine.h"
#include "server/can/eventscan/transport_tracker.h"
#include "server/can/gateway/hourly_recorder.h"
#include "tests/fixtures/history_records.h"

namespace vyr4::sim {

namespace fs = std::filesystem;

namespace {

constexpr double kMsPerDay = 86400000.0;

bool setAside(const fs::path& path) {
  for (const fs::path& part : path) {
    if (part == "damaged") return true;
  }
  return false;
}

// The size of the records of a file of the folder: recordings, event files, the history.
std::uint64_t recordSizeOf(const fs::path& file) {
  const std::string folder = file.parent_path().filename().string();
  if (folder == canrecord::kFolder) return canrecord::kRecordSize;
  if (folder == "Event-Data") return sizeof(vyr4xevent_struct);
  return file.filename() == TransportHistory::kHistoryName ? kTransportSize : 1;
}

}  // namespace

struct Site::Server {
  Server(const Clock& clock, const ReportSinks& sinks)
      : recorder(sinks),
        can(clock),
        canStore(clock),
        scan(can, canStore, sinks),
        eventStore(clock),
        tracker(eventStore),
        events(eventStore, tracker) {}
  HourlyRecorder recorder;
  TVyr4xCAN can;
  TVyr4xFahrtDB canStore;
  ScanEngine scan;
  TVyr4xFahrtDB eventStore;
  TransportTracker tracker;
  EventScanEngine events;
  bool restart = true;
};

Site::Site() {
  std::string pattern = (fs::temp_directory_path() / "history_simulation_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  folder_ = pattern;
}

Site::~Site() {
  server_.reset();
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

void Site::setOffset(double days) {
  offset_ = days;
  clock_.setNow(trueNow_ + offset_);
}

void Site::passTo(double trueTime) {
  if (trueTime <= trueNow_) return;
  const double ms = (trueTime - trueNow_) * kMsPerDay;
  trueNow_ = trueTime;
  clock_.setNow(trueNow_ + offset_);
  clock_.setTick(clock_.tick() + static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms)));
}

void Site::advanceMs(std::uint32_t ms) {
  passTo(trueNow_ + ms / kMsPerDay);
}

void Site::start() {
  const auto say = [this](const std::u16string& line) { lines_.push_back(uni2utf(line)); };
  runBegan_ = lines_.size();
  server_ = std::make_unique<Server>(clock_, ReportSinks{say, {}});
  const auto repairs = [this](const std::string& line) { lines_.push_back(line); };
  server_->can.setHealthReport(repairs);
  server_->canStore.setHealthReport(repairs);
  RunFileHealth(
      server_->can, server_->canStore, dir(), [](std::int32_t) {}, say);
  server_->can.shutdown();
  server_->canStore.shutdown();
  server_->canStore.closeall();
  noteSizes(false);
  server_->recorder.SetFolder(folder_);
}

void Site::kill() {
  server_.reset();
}

void Site::powerCut(Rng& rng, bool recordings) {
  kill();
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
    if (entry.is_regular_file() && !setAside(entry.path())) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::uint64_t size = fs::file_size(file);
    const auto synced = synced_.find(file);
    const std::uint64_t kept = synced == synced_.end() ? 0 : std::min(size, synced->second);
    const bool recording = file.parent_path().filename() == canrecord::kFolder;
    if (rng.between(0, 1) == 0 || size == kept || (recording && !recordings)) continue;
    // All that was not on the disk yet, a torn tail, or whole records of it.
    const std::uint64_t torn = kept + rng.next() % (size - kept + 1);
    const std::uint64_t record = recordSizeOf(file);
    const std::uint64_t whole = std::max(kept, torn / record * record);
    const std::int64_t how = rng.between(0, 2);
    const std::uint64_t cut = how == 0 ? kept : how == 1 ? torn : whole;
    fs::resize_file(file, cut);
    lines_.push_back("(power cut: " + file.filename().string() + " from " + std::to_string(size) +
                     " to " + std::to_string(cut) + " bytes)");
  }
  noteSizes(true);
}

void Site::sync() {
  synced_.clear();
  for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
    if (entry.is_regular_file() && !setAside(entry.path())) {
      synced_[entry.path()] = entry.file_size();
    }
  }
}

bool Site::round() {
  advanceMs(20);
  Server& s = *server_;
  ScanEngine::Step step;
  bool busy = false;
  do {
    step = s.scan.ScanStep(s.restart, dir());
    busy = busy || step.records > 0;
  } while (step.capped);
  EventScanEngine::Turn turn;
  do {
    turn = s.events.ScanEvents(s.restart, dir());
    busy = busy || turn.events > 0;
    s.restart = false;
  } while (turn.capped);
  return busy;
}

Site::Recorded Site::record(const std::string& wire) {
  auto f = std::make_unique<canmsg40_stuct>();
  std::memcpy(f->b.data(), wire.data(), wire.size());
  f->setRxtime(clock_.now());
  f->setController(7);
  f->setChecksum(calccanchecksum(*f));
  Recorded r;
  r.time = f->rxtime();
  if (server_->recorder.Write(*f) != 0 || server_->recorder.Flush() != 0) return r;
  const std::string name = server_->recorder.FileName();
  std::error_code ec;
  const std::uint64_t after = fs::file_size(folder_ / canrecord::kFolder / name, ec);
  if (ec) return r;
  r.begin = recorded_[name];
  r.end = after;
  recorded_[name] = after;
  if (after > r.begin) r.file = name;
  return r;
}

void Site::send(std::uint32_t tan, Ledger::Part part, const std::string& wire) {
  const Recorded r = record(wire);
  ledger_.sent(tan, part, r.time, r.file, r.begin, r.end);
}

void Site::sendOther(const std::string& wire) {
  (void)record(wire);
}

std::map<std::string, std::uint64_t> Site::recordings() const {
  std::map<std::string, std::uint64_t> sizes;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder_ / canrecord::kFolder, ec)) {
    if (entry.is_regular_file()) sizes[entry.path().filename().string()] = entry.file_size();
  }
  return sizes;
}

void Site::noteSizes(bool cut) {
  recorded_ = recordings();
  for (std::string& line : ledger_.sizes(recorded_, cut)) lost_.push_back(std::move(line));
}

std::vector<std::string> Site::state() const {
  std::vector<std::string> out;
  if (server_) {
    out.push_back("CAN scan state " + std::to_string(server_->scan.scanState()) + " at record " +
                  std::to_string(server_->scan.canPos()) +
                  (server_->scan.waiting() ? ", waiting" : "") + "; event scan state " +
                  std::to_string(server_->events.scanState()) + " at event " +
                  std::to_string(server_->events.scanPosition()));
  }
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), folder_).string();
    if (name.rfind("CAN-Data/", 0) == 0 && !setAside(entry.path())) continue;
    files.push_back(name + " " + std::to_string(entry.file_size()));
  }
  std::sort(files.begin(), files.end());
  const std::map<std::string, std::uint64_t> recorded = recordings();
  std::string newest;
  int shown = 0;
  for (auto it = recorded.rbegin(); it != recorded.rend() && shown < 4; ++it, ++shown) {
    newest += it->first + " " + std::to_string(it->second) + ", ";
  }
  for (const auto& [name, size] : recorded) {
    if (size % 40 != 0 || size == 0) newest += "(" + name + " " + std::to_string(size) + ") ";
  }
  out.push_back(std::to_string(recorded.size()) + " recordings, the newest " + newest + "; " + [&] {
    std::string all;
    for (const std::string& f : files) all += (all.empty() ? "" : ", ") + f;
    return all;
  }());
  return out;
}

std::vector<std::string> Site::explain(std::uint32_t tan) const {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", tan);
  std::vector<std::string> out{std::string("transport ") + hex + ": " + ledger_.frames(tan)};
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder_ / "Event-Data")) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    vyr4xevent_struct e;
    for (std::uint32_t i = 0; in.read(reinterpret_cast<char*>(&e), sizeof e); ++i) {
      if (e.value1 != tan) continue;
      const DateTimeParts t = decodeDateTime(e.time).value_or(DateTimeParts{});
      char line[160];
      std::snprintf(line, sizeof line,
                    "  event code %u in %s at %u, %04d-%02d-%02d %02d:%02d:%02d, "
                    "values %u %u",
                    e.code, file.filename().c_str(), i, t.year, t.month, t.day, t.hour, t.minute,
                    t.second, e.value2, e.value3);
      out.emplace_back(line);
    }
  }
  const auto records = test::HistoryByTan(dir());
  const auto [first, last] = records.equal_range(tan);
  for (auto it = first; it != last; ++it) {
    out.push_back("  record " + std::to_string(it->second.recNo) + " flags " +
                  std::to_string(it->second.flags) + " event " +
                  std::to_string(it->second.eventPos));
  }
  return out;
}

std::vector<std::string> Site::settle(int bound) {
  const auto wrong = [this] {
    noteSizes(false);
    std::vector<std::string> all = lost_;
    for (std::string& line : ledger_.check(test::HistoryByTan(dir()))) {
      all.push_back(std::move(line));
    }
    const std::vector<std::string> run(lines_.begin() + static_cast<std::ptrdiff_t>(runBegan_),
                                       lines_.end());
    for (std::string& line : saidTwice(run)) all.push_back(std::move(line));
    return all;
  };
  int quiet = 0;
  for (int i = 0; i < bound; ++i) {
    quiet = round() ? 0 : quiet + 1;
    if ((quiet == 3 || i % 250 == 249) && wrong().empty()) return {};
  }
  return wrong();
}

}  // namespace vyr4::sim
