/*
 * Plans every CAN frame of the scripted day and writes the frames into one recording file per
 * hour. The CAN scanner's scan engine then derives the event data from those files, and the marker
 * ini is written last. Planned entries hold only a time, command, address and transport pointer;
 * each frame's bytes are built into one reused buffer as it is written. Any failing step ends the
 * chain with its reason in error.
 */
#include "tools/defaultdata/site/demo_set.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "lib/can/record_writer.h"
#include "lib/can/recording_format.h"
#include "lib/history/vyr4x_fahrt_db.h"
#include "lib/ini/ini_file.h"
#include "lib/text/convert.h"
#include "server/can/canscan/scan_engine.h"
#include "tools/defaultdata/site/demo_site.h"

namespace vyr4::demo {
namespace {

namespace fs = std::filesystem;

// Date-times count in days, so an hour is 1/24 and hour * kHour is the start of that hour.
constexpr double kHour = 1.0 / 24.0;
constexpr std::uint8_t kStatusCommand = 2;
constexpr std::uint8_t kBlockCommand = 201;
constexpr std::uint8_t kArrivalCommand = 165;
constexpr std::uint8_t kEndCommand = 151;

// One frame of the demo day, built when it is written.
struct Planned {
  double time = 0;
  std::uint8_t command = 0;
  std::uint16_t address = 0;
  // Null for status frames; otherwise it points into the caller's transport vector, which must
  // outlive the plan.
  const Transport* transport = nullptr;
};

void put32(canmsg40_stuct& f, std::size_t at, std::uint32_t v) {
  // Big-endian: 0x02000005 becomes the bytes 02 00 00 05 from index at onward.
  for (std::size_t i = 0; i < 4; ++i) f.b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Fills `f` (cleared up to the longest demo frame) with the planned frame.
void Build(const Planned& p, canmsg40_stuct& f) {
  // The buffer is reused for every frame, so clearing it keeps bytes of a longer earlier frame out
  // of a shorter one.
  std::fill_n(f.b.begin(), 128, std::uint8_t{0});
  f.setRxtime(p.time);
  f.setAddr1(p.address);
  f.setCommand(p.command);
  f.setController(static_cast<std::uint8_t>(p.address >> 8));
  f.setLine(0);
  const Transport* t = p.transport;
  switch (p.command) {
    case kStatusCommand:  // the device reports itself: idle
      f.setLength(29);
      f.b[26] = 1;
      break;
    case kBlockCommand:  // the transport block at the source
      f.setLength(100);
      f.setFlags(0x02);
      f.b[16] = 1;
      f.b[26] = '1';
      put32(f, 27, t->tan);
      f.b[31] = t->from;
      f.b[32] = t->zone;
      f.b[33] = t->to;
      f.b[34] = t->from;
      f.b[35] = t->from;
      put32(f, 37, 0xFFFFFFFF);  // no carrier identified
      f.b[76] = t->zone;
      f.b[77] = 2;
      break;
    case kArrivalCommand:
      f.setLength(30);
      f.b[16] = 1;
      put32(f, 26, t->tan);
      break;
    case kEndCommand:
      f.setLength(31);
      put32(f, 27, t->tan);
      break;
    default:
      break;
  }
  // Computed last, from the finished frame, so every field set above is taken into account.
  f.setChecksum(calccanchecksum(f));
}

std::vector<Planned> PlanDay(const std::vector<Transport>& transports) {
  std::vector<Planned> plan;
  const double first = transports.front().start;
  const double last = transports.back().arrival;
  // Every station reports at the start of each hour of the day's traffic.
  for (std::int64_t hour = hourIndex(first); hour <= hourIndex(last); ++hour) {
    for (const Station& s : Stations())
      plan.push_back({static_cast<double>(hour) * kHour, kStatusCommand, s.address, nullptr});
  }
  for (const Transport& t : transports) {
    // Zone in the high byte, device in the low byte: zone 2, device 5 gives 0x0205.
    const auto zone = static_cast<std::uint16_t>(t.zone << 8);
    plan.push_back({t.start, kBlockCommand, static_cast<std::uint16_t>(zone | t.from), &t});
    plan.push_back({t.arrival, kArrivalCommand, static_cast<std::uint16_t>(zone | t.to), &t});
    plan.push_back({t.arrival, kEndCommand, static_cast<std::uint16_t>(zone | t.to), &t});
  }
  // The sort is stable, so frames with equal times keep their insertion order: status frames come
  // before transport frames at an hour's start, and arrival comes before end.
  std::stable_sort(plan.begin(), plan.end(),
                   [](const Planned& a, const Planned& b) { return a.time < b.time; });
  return plan;
}

bool WriteRecordings(const fs::path& folder, const std::vector<Planned>& plan, std::string& error) {
  auto frame = std::make_unique<canmsg40_stuct>();
  RecordWriter writer;
  // -1 matches no hour, so the first frame always opens a file.
  std::int64_t openHour = -1;
  for (const Planned& p : plan) {
    // The plan is sorted, so each hour's file is opened once; leaving an hour finishes its file
    // before the next one is opened.
    if (hourIndex(p.time) != openHour) {
      if (writer.isOpen() && !writer.finish()) break;
      openHour = hourIndex(p.time);
      if (!writer.open(folder / candbname(p.time), RecordWriter::Mode::Truncate)) break;
    }
    Build(p, *frame);
    if (!writer.append(*frame)) break;
  }
  // On a normal run only the last hour's file is still open here, and finishing it completes the
  // recordings; a plan with no frames opens none and ends in the error.
  if (writer.isOpen() && writer.finish()) return true;
  error = "cannot write the recordings in " + folder.string();
  return false;
}

// The CAN scanner's own scan over the recordings, until it has caught up.
bool DeriveEvents(const fs::path& folder, std::string& error) {
  TVyr4xCAN can;
  TVyr4xFahrtDB store;
  ScanEngine engine(can, store, {});
  const std::string dir = folder.string() + "/";
  bool caughtUp = false;
  // The first step is flagged as the start; after 1000 steps without catching up, the scan counts
  // as unfinished.
  for (int step = 0; step < 1000 && !caughtUp; ++step) {
    const ScanEngine::Step s = engine.ScanStep(step == 0, dir);
    caughtUp = engine.scanState() == 4 && s.pauseMs == ScanEngine::kCaughtUpPauseMs;
  }
  // Closed before the outcome is judged, so the stores are closed on failure too.
  store.closeall();
  can.shutdown();
  if (caughtUp && engine.failedWrites() == 0) return true;
  error = "the scan of the demo recordings did not finish";
  return false;
}

// "0305" for zone 3, device 5.
std::u16string AddressKey(std::uint16_t address) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", address);
  return utf2uni(text);
}

bool WriteMarker(const fs::path& file, std::string& error) {
  TVyr4xIni ini(utf2uni(file.string()));
  bool ok = ini.WriteRawString(u"Demo", u"Site", "Demo installation") &&
            ini.WriteDateTime(u"Demo", u"Day", Day()) &&
            ini.WriteInteger(u"Demo", u"Controllers", kControllers) &&
            ini.WriteInteger(u"Demo", u"Stations", kControllers * kStationsPerController) &&
            ini.WriteInteger(u"Demo", u"Transports", kTransports);
  for (const Station& s : Stations())
    ok = ok && ini.WriteRawString(u"Stations", AddressKey(s.address), s.name);
  if (ok && ini.UpdateFile()) return true;
  error = "cannot write " + file.string();
  return false;
}

}  // namespace

bool WriteDemoSet(const fs::path& folder, std::string& error) {
  std::error_code ec;
  fs::create_directories(folder / canrecord::kFolder, ec);
  if (ec) {
    error = "cannot create " + (folder / canrecord::kFolder).string();
    return false;
  }
  // Kept in a named local so that the plan's transport pointers stay valid through the whole
  // chain.
  const std::vector<Transport> transports = Transports();
  return WriteRecordings(folder / canrecord::kFolder, PlanDay(transports), error) &&
         DeriveEvents(folder, error) && WriteMarker(folder / kMarkerFile, error);
}

}  // namespace vyr4::demo
