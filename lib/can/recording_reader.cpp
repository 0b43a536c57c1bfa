#include "lib/can/recording_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "lib/can/recording_listing.h"
#include "lib/time/datetime.h"

namespace vyr4 {
namespace {

constexpr std::uint64_t kRecord = canrecord::kRecordSize;

}  // namespace

CanRecordingReader::CanRecordingReader() : minTime_(kEarliestTime) {}

void CanRecordingReader::caninit(const std::filesystem::path& baseDir, double minTime) {
  const std::filesystem::path folder = baseDir / canrecord::kFolder;
  if (folder != folder_) lastPath_.clear();  // the last frame's file was another folder's
  folder_ = folder;
  minTime_ = minTime == 0 ? kEarliestTime : minTime;
  openHourIndex_ = -1;  // the open file is no longer known to be this folder's recording
  skipPath_.clear();
  behindName_.clear();
  missingHours_.clear();
  newPass();
}

CanFindResult CanRecordingReader::findcan(double t, int mode) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder_, ec)) {
    currentPath_ = folder_.string();
    return CanFindResult::NoFolder;
  }
  const std::string target = mode == canread::kAt ? candbname(t) : std::string();
  const RecordingListing l = listRecordings(folder_, currentName_, target);
  bool found = false;
  std::string chosen;
  switch (mode) {
    case 0:
      found = !l.first.empty();
      chosen = l.first;
      break;
    case 1:
    case 3: {
      const std::string& neighbour = mode == 1 ? l.before : l.after;
      if (!l.currentListed) {
        chosen = l.last;
      } else {
        found = !neighbour.empty();
        chosen = found ? neighbour : currentName_;
      }
      break;
    }
    case 2:
      found = l.targetListed;
      if (found) chosen = target;
      break;
    case 4:
      found = !l.last.empty();
      chosen = l.last;
      break;
    default:
      break;
  }
  currentName_ = chosen;
  currentPath_ = (folder_ / currentName_).string();
  return found ? CanFindResult::Found : CanFindResult::NotFound;
}

CanRecordingReader::Beside CanRecordingReader::findBeside(const std::string& anchor, int mode) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder_, ec)) {
    currentPath_ = folder_.string();
    return Beside::NoAnchor;
  }
  const RecordingListing l = listRecordings(folder_, anchor, anchor);
  const std::string& neighbour = mode == 1 ? l.before : l.after;
  Beside result = Beside::Found;
  // A file removed (by age) while it was read: what follows it lies in the first later one.
  if (!l.currentListed && (mode != 3 || neighbour.empty())) {
    currentName_.clear();
    result = Beside::NoAnchor;
  } else if (neighbour.empty()) {
    currentName_ = anchor;
    result = Beside::NoNeighbour;
  } else {
    currentName_ = neighbour;
  }
  currentPath_ = (folder_ / currentName_).string();
  return result;
}

CanOpenResult CanRecordingReader::opencanfilebyname(const std::filesystem::path& path) {
  const std::string text = path.string();
  if (file_.isOpen() && file_.path() == text) return CanOpenResult::Open;
  shutdown();
  if (!file_.open(path)) return CanOpenResult::CannotOpen;
  ++opens_;
  setcanfiletime(text, 0);
  const std::string name = path.filename().string();
  if (path.parent_path() == folder_ && isRecordingName(name) && candbname(fileHour_) == name) {
    openHourIndex_ = fileHourIndex_;
  }
  return CanOpenResult::Open;
}

CanOpenResult CanRecordingReader::opencanfilebytime(double t) {
  if (file_.isOpen() && openHourIndex_ >= 0 && hourIndex(t) == openHourIndex_) {
    if (currentPath_ != file_.path()) currentPath_ = file_.path();
    return CanOpenResult::Open;
  }
  currentPath_ = (folder_ / candbname(t)).string();
  return opencanfilebyname(currentPath_);
}

void CanRecordingReader::setcanfiletime(const std::string& path, double fallback) {
  fileHour_ = path.empty() ? fallback : hourFromRecordingPath(path).value_or(fallback);
  fileHourIndex_ = hourIndex(fileHour_);
}

// A frame received before the file's hour was appended while the clock stood behind it.
bool CanRecordingReader::checkcanmsgtime(double t) {
  return plausible(t) && hourIndex(t) <= fileHourIndex_;
}

// Neither the clock nor a minimum date: a reader whose clock stands behind the recorded data
// still reads it, and so are frames recorded while the clock stood years back (the file's hour
// bounds a frame's time from above).
bool CanRecordingReader::plausible(double t) {
  return t >= minTime_ && t >= -kPlausibleDays && t <= kPlausibleDays;
}

void CanRecordingReader::shutdown() {
  file_.close();
  probe_.clear();
  openHourIndex_ = -1;
}

void CanRecordingReader::newPass() {
  laterListed_ = false;
  searchedHours_.clear();
  probe_.clear();
  laterUpTo_.clear();
  laterLooksLeft_ = UINT64_MAX;
  laterLooksCut_ = false;
  // A file removed since it was opened, whose name now names a file made anew (old recordings
  // removed by age, and that hour recorded again), is let go: reads by name open the new one.
  const std::optional<RecordingFile::Identity> named =
      file_.isOpen() ? RecordingFile::identityOf(file_.path()) : std::nullopt;
  if (named && *named != file_.identity()) shutdown();
}

void CanRecordingReader::resetState() {
  lastTime_ = 0;
  lastPos_ = 0;
  lastPath_.clear();
  invalidReads_ = 0;
  step_ = 0;
  failures_ = 0;
  skipPath_.clear();
}

bool CanRecordingReader::openCurrent() {
  return opencanfilebyname(currentPath_) == CanOpenResult::Open;
}

bool CanRecordingReader::openOfTime(double t) {
  return opencanfilebytime(t) == CanOpenResult::Open;
}

std::string CanRecordingReader::lastName() const {
  return lastPath_.empty() ? candbname(lastTime_)
                           : std::filesystem::path(lastPath_).filename().string();
}

bool CanRecordingReader::openLast() {
  if (lastPath_.empty()) return openOfTime(lastTime_);
  // Reading on in the file of the frame before: nothing to open (once per frame).
  if (file_.isOpen() && file_.path() == lastPath_) {
    if (currentPath_ != lastPath_) currentPath_ = lastPath_;
    return true;
  }
  currentPath_ = lastPath_;
  return openCurrent();
}

void CanRecordingReader::countFailure() {
  if (++failures_ > kMaxFailures) {
    failures_ = 0;
    shutdown();
  }
}

bool CanRecordingReader::liesInFile(std::uint64_t position) {
  if (position >= canrecord::kMaxBytes) return false;
  if (position < static_cast<std::uint64_t>(file_.knownSize())) return true;
  const std::int64_t size = file_.size();
  if (size < 0) {
    countFailure();
    return false;
  }
  return position < static_cast<std::uint64_t>(size);
}

CanReadResult CanRecordingReader::readRecord(std::uint64_t position, std::uint8_t* dst) {
  // Past the last byte a 32-bit position reaches, a file holds nothing for its readers.
  if (position + kRecord > canrecord::kMaxBytes) return CanReadResult::End;
  switch (file_.read(position, dst, kRecord)) {
    case RecordingFile::Read::Ok:
      return CanReadResult::Ok;
    case RecordingFile::Read::End:
      return CanReadResult::End;
    case RecordingFile::Read::Error:
      break;
  }
  countFailure();
  return CanReadResult::Failure;
}

CanReadResult CanRecordingReader::currentSize(std::int64_t& size) {
  size = std::min<std::int64_t>(file_.size(), static_cast<std::int64_t>(canrecord::kMaxBytes));
  if (size >= 0) return CanReadResult::Ok;
  countFailure();
  return CanReadResult::Failure;
}

CanReadResult CanRecordingReader::position(int mode, std::uint32_t p, double t, std::uint64_t& at) {
  std::int64_t size = 0;
  switch (mode) {
    case canread::kFirst:
      if (findcan(t, 0) != CanFindResult::Found || !openCurrent()) return CanReadResult::Failed;
      at = 0;
      return CanReadResult::Ok;
    case canread::kPrevious:
      p = lastPos_;
      if (!openLast()) return CanReadResult::Failed;
      if (p >= kRecord) {
        at = p - kRecord;
        return CanReadResult::Ok;
      }
      if (p > 0) {  // a head position inside the first record: nothing lies before it
        countFailure();
        return CanReadResult::Failure;
      }
      switch (findBeside(lastName(), 1)) {
        case Beside::NoAnchor:
          return CanReadResult::Failed;
        case Beside::NoNeighbour:
          return CanReadResult::End;
        case Beside::Found:
          break;
      }
      if (!openCurrent()) return CanReadResult::Failed;
      if (currentSize(size) != CanReadResult::Ok) return CanReadResult::Failure;
      if (size < static_cast<std::int64_t>(kRecord)) return CanReadResult::End;
      at = static_cast<std::uint64_t>(size) - kRecord;
      return CanReadResult::Ok;
    case canread::kAt:
      if (!(t > 0 ? openOfTime(t) : openCurrent())) return CanReadResult::Failed;
      if (p > static_cast<std::uint64_t>(file_.knownSize())) {
        if (currentSize(size) != CanReadResult::Ok) return CanReadResult::Failure;
        if (p > size) return CanReadResult::Failed;
      }
      at = p;
      return CanReadResult::Ok;
    case canread::kNext:
      return positionNext(at);
    case canread::kNewest: {
      const CanFindResult found = findcan(t, 4);
      if (found != CanFindResult::Found) {
        return found == CanFindResult::NoFolder ? CanReadResult::NoFolder : CanReadResult::Failed;
      }
      if (!openCurrent()) return CanReadResult::CannotOpenNewest;
      if (currentSize(size) != CanReadResult::Ok) return CanReadResult::Failure;
      if (size < static_cast<std::int64_t>(kRecord)) return CanReadResult::NewestTooShort;
      at = static_cast<std::uint64_t>(size) - kRecord;
      return CanReadResult::Ok;
    }
    case canread::kLastOfHour:
      if (t == 0 || !openOfTime(t)) return CanReadResult::Failed;
      if (currentSize(size) != CanReadResult::Ok) return CanReadResult::Failure;
      if (size < static_cast<std::int64_t>(kRecord)) return CanReadResult::Failed;
      at = static_cast<std::uint64_t>(size) - kRecord;
      return CanReadResult::Ok;
    default:
      return CanReadResult::Failed;
  }
}

CanReadResult CanRecordingReader::positionNext(std::uint64_t& at) {
  const std::uint64_t p = lastPos_;
  const std::uint64_t opens = opens_;
  const bool open = openLast();
  // The file of the last frame removed since (by age): the reading goes on in the first later one.
  std::error_code ec;
  if (!open && (std::filesystem::exists(folder_ / lastName(), ec) || ec)) {
    return CanReadResult::Failed;
  }
  // A file made anew under the last frame's name (removed by age, then its hour recorded again,
  // as after a clock that ran ahead was set right) holds none of the frames read before: the
  // reading goes on at its first record. One held open is the last frame's.
  bool anew = open && opens_ != opens && !holdsLastFrame();
  // Only a whole record is read on in a file: a torn tail (a power cut's) of a file that a
  // later one follows holds no reader, and one being appended in the newest is waited for.
  if (open && !anew && liesInFile(p + 2 * kRecord - 1)) {
    if (invalidReads_ < kMaxInvalidReads) {
      at = p + kRecord;
      return CanReadResult::Ok;
    }
    // Stuck on a record that never becomes valid: step over one more record per call.
    const std::uint64_t skipTo = p + static_cast<std::uint64_t>(step_) * kRecord;
    if (liesInFile(skipTo + kRecord - 1)) {
      at = skipTo;
      ++step_;
      return CanReadResult::Ok;
    }
  }
  // Nothing more in the file held: its name may name a file made anew since.
  if (open && !anew) anew = reopenedUnderItsName() && !holdsLastFrame();
  const bool stuck = invalidReads_ >= kMaxInvalidReads;
  if (stuck && !skipPath_.empty()) return skipInLaterFile(at);
  if (anew && liesInFile(kRecord - 1)) {
    if (stuck) {
      skipPath_ = currentPath_;
      skipAt_ = 0;
    }
    at = 0;
    return CanReadResult::Ok;
  }
  switch (findBeside(lastName(), 3)) {
    case Beside::NoAnchor:
      return CanReadResult::Failed;
    case Beside::NoNeighbour:
      if (stuck) invalidReads_ = 0;
      return CanReadResult::End;
    case Beside::Found:
      break;
  }
  if (!openCurrent()) return CanReadResult::Failed;
  // A file without a whole record that a later file follows never grows (one made while the disk
  // was full, or cut by a power cut): the reading goes on in the first later file that holds one.
  while (!liesInFile(kRecord - 1)) {
    const Beside next = findBeside(currentName_, 3);
    if (next == Beside::NoAnchor) return CanReadResult::Failed;
    if (next == Beside::NoNeighbour) break;
    if (!openCurrent()) return CanReadResult::Failed;
  }
  if (stuck) {
    skipPath_ = currentPath_;
    skipAt_ = 0;
  }
  at = 0;
  return CanReadResult::Ok;
}

bool CanRecordingReader::holdsLastFrame() {
  std::uint8_t head[kRecord];
  if (file_.read(lastPos_, head, kRecord) != RecordingFile::Read::Ok) return false;
  const std::uint8_t kind = head[canframe::kOffsetKind];
  double rxtime = 0;
  std::memcpy(&rxtime, head + canframe::kOffsetRxTime, sizeof rxtime);
  return (kind == canrecord::kKindHead || kind == canrecord::kKindOldHead) && rxtime == lastTime_;
}

bool CanRecordingReader::reopenedUnderItsName() {
  if (!file_.isOpen()) return false;
  const std::optional<RecordingFile::Identity> named = RecordingFile::identityOf(file_.path());
  if (!named || *named == file_.identity()) return false;
  const std::string path = file_.path();
  shutdown();
  return opencanfilebyname(path) == CanOpenResult::Open;
}

CanReadResult CanRecordingReader::skipInLaterFile(std::uint64_t& at) {
  currentPath_ = skipPath_;
  currentName_ = std::filesystem::path(skipPath_).filename().string();
  if (!openCurrent()) {
    skipPath_.clear();
    return CanReadResult::Failed;
  }
  if (liesInFile(skipAt_ + 2 * kRecord - 1)) {
    skipAt_ += kRecord;
    at = skipAt_;
    return CanReadResult::Ok;
  }
  switch (findBeside(candbname(fileHour_), 3)) {
    case Beside::NoAnchor:
      skipPath_.clear();
      return CanReadResult::Failed;
    case Beside::NoNeighbour:
      // As at the end of the data: retry normally; records appended later are still reached.
      invalidReads_ = 0;
      return CanReadResult::End;
    case Beside::Found:
      break;
  }
  if (!openCurrent()) return CanReadResult::Failed;
  skipPath_ = currentPath_;
  skipAt_ = 0;
  at = 0;
  return CanReadResult::Ok;
}

bool CanRecordingReader::openNextFile() {
  // The listing is anchored at the open file, whatever the current name was.
  return findBeside(candbname(fileHour_), 3) == Beside::Found && openCurrent();
}

CanReadResult CanRecordingReader::findHead(int mode, canmsg40_stuct& frame, std::uint64_t& at) {
  if (mode != canread::kNext) {
    while (frame.kind() == canrecord::kKindContinuation && at >= kRecord) {
      at -= kRecord;
      const CanReadResult r = readRecord(at, frame.b.data());
      if (r != CanReadResult::Ok) return r;
    }
    return CanReadResult::Ok;
  }
  while (frame.kind() == canrecord::kKindContinuation) {
    at += kRecord;
    CanReadResult r = readRecord(at, frame.b.data());
    while (r == CanReadResult::End) {
      // Only continuation records up to the end of the data: no further frame yet.
      if (!openNextFile()) return CanReadResult::End;
      at = 0;
      r = readRecord(at, frame.b.data());
    }
    if (r != CanReadResult::Ok) return r;
  }
  return CanReadResult::Ok;
}

CanReadResult CanRecordingReader::assemble(canmsg40_stuct& frame, std::uint64_t headAt) {
  if (!assembler_.begin(frame)) return CanReadResult::Invalid;
  std::uint8_t record[kRecord];
  std::uint64_t at = headAt;
  while (assembler_.missing() > 0) {
    at += kRecord;
    const CanReadResult r = readRecord(at, record);
    if (r == CanReadResult::Failure) return r;
    if (r != CanReadResult::Ok || !assembler_.add(frame, record)) return CanReadResult::Invalid;
  }
  return CanReadResult::Ok;
}

CanReadResult CanRecordingReader::readcan(canmsg40_stuct& frame, int mode, std::uint32_t p,
                                          double t) {
  if (mode != canread::kAt || !(t > 0)) return readFrame(frame, mode, p, t);
  return readOfTime(frame, p, t, std::string());
}

CanReadResult CanRecordingReader::readRecorded(canmsg40_stuct& frame, std::uint32_t position,
                                               double t, std::optional<double> fileHour) {
  if (!(t > 0)) return readFrame(frame, canread::kAt, position, t);
  return readOfTime(frame, position, t, fileHour ? candbname(*fileHour) : std::string());
}

CanReadResult CanRecordingReader::readRecordedIn(canmsg40_stuct& frame, std::uint32_t position,
                                                 double t, double fileHour) {
  const Standing before = standing();
  const std::string name = candbname(fileHour);
  if (t > 0 && readIfThere(name, frame, position, t)) {
    // Frames of other kinds written while the clock stood behind sit in that file too.
    if (name != candbname(t)) behindName_ = name;
    return CanReadResult::Ok;
  }
  standAgain(before);
  return CanReadResult::Failed;
}

CanReadResult CanRecordingReader::readOfTime(canmsg40_stuct& frame, std::uint32_t p, double t,
                                             const std::string& hint) {
  const Standing before = standing();
  const std::string own = candbname(t);
  const std::string tried = hint == own ? std::string() : hint;
  if (!tried.empty()) {
    if (readIfThere(tried, frame, p, t)) {
      behindName_ = tried;
      return CanReadResult::Ok;
    }
    standAgain(before);
  }
  const CanReadResult r = readFrame(frame, canread::kAt, p, t);
  if (r == CanReadResult::Ok && frame.rxtime() == t) return r;
  standAgain(before);
  if (readElsewhere(frame, p, t, tried)) return CanReadResult::Ok;
  // Another frame at that position is not the one asked for.
  return r == CanReadResult::Ok ? CanReadResult::Failed : r;
}

CanRecordingReader::Standing CanRecordingReader::standing() const {
  return {lastTime_, lastPos_, lastPath_,     currentName_, currentPath_,
          skipPath_, skipAt_,  invalidReads_, failures_,    step_};
}

void CanRecordingReader::standAgain(const Standing& s) {
  lastTime_ = s.lastTime;
  lastPos_ = s.lastPos;
  lastPath_ = s.lastPath;
  currentName_ = s.currentName;
  currentPath_ = s.currentPath;
  skipPath_ = s.skipPath;
  skipAt_ = s.skipAt;
  invalidReads_ = s.invalidReads;
  failures_ = s.failures;
  step_ = s.step;
}

bool CanRecordingReader::readIfThere(const std::string& name, canmsg40_stuct& frame,
                                     std::uint32_t p, double t) {
  // A file whose record at `p` is no head of that time is passed over without opening it as
  // the reader's file.
  double head = 0;
  const RecordingProbe::Look look = probe_.headAt((folder_ / name).string(), p, head);
  if (look == RecordingProbe::Look::NoHead || (look == RecordingProbe::Look::Head && head != t)) {
    return false;
  }
  return readAtIn(name, frame, p, t);
}

bool CanRecordingReader::readElsewhere(canmsg40_stuct& frame, std::uint32_t p, double t,
                                       const std::string& tried) {
  const std::int64_t hour = hourIndex(t);
  const std::string own = candbname(t);
  const Standing before = standing();
  const auto found = [&](const std::string& name) {
    if (name <= own || name == tried || !readIfThere(name, frame, p, t)) return false;
    behindName_ = name;
    return true;
  };
  // Frames written while the clock stood behind sit in the file that was newest then: the one
  // found last, or the newest now.
  const std::string last = behindName_;
  if (!last.empty() && found(last)) return true;
  const std::vector<std::string>& names = listing();
  const std::string newest = names.empty() ? std::string() : names.back();
  if (newest != last && found(newest)) return true;
  if (!missingHours_.contains(hour) && !searchedUpTo(hour, laterUpTo_)) {
    bool cut = false;
    for (auto it = std::upper_bound(names.begin(), names.end(), own); it != names.end(); ++it) {
      if (!laterUpTo_.empty() && *it > laterUpTo_) break;
      if (*it == last || *it == newest) continue;
      if (laterLooksLeft_ == 0) {
        cut = laterLooksCut_ = true;
        break;
      }
      --laterLooksLeft_;
      if (found(*it)) return true;
    }
    if (!cut) rememberSearched(hour, own, names);
  }
  standAgain(before);
  return false;
}

bool CanRecordingReader::searchedUpTo(std::int64_t hour, const std::string& upTo) const {
  const auto searched = searchedHours_.find(hour);
  if (searched == searchedHours_.end()) return false;
  return searched->second.empty() || (!upTo.empty() && searched->second >= upTo);
}

void CanRecordingReader::rememberSearched(std::int64_t hour, const std::string& own,
                                          const std::vector<std::string>& names) {
  // An hour whose own file is gone (old recordings removed) and whose frames no later file held
  // is not looked for again at every frame asked for; one whose file is there, not again in this
  // pass (up to the file it was looked for up to).
  if (laterUpTo_.empty() && !std::binary_search(names.begin(), names.end(), own)) {
    if (missingHours_.size() >= kMaxMissingHours) missingHours_.clear();
    missingHours_.insert(hour);
    return;
  }
  if (searchedUpTo(hour, laterUpTo_)) return;
  if (searchedHours_.size() >= kMaxMissingHours) searchedHours_.clear();
  searchedHours_[hour] = laterUpTo_;
}

const std::vector<std::string>& CanRecordingReader::listing() {
  if (!laterListed_) {
    listed_ = recordingsAfter(folder_, std::string(), SIZE_MAX);
    laterListed_ = true;
  }
  return listed_;
}

bool CanRecordingReader::readAtIn(const std::string& name, canmsg40_stuct& frame, std::uint32_t p,
                                  double t) {
  currentName_ = name;
  currentPath_ = (folder_ / name).string();
  const auto read = [&] {
    return readFrame(frame, canread::kAt, p, 0) == CanReadResult::Ok && frame.rxtime() == t;
  };
  // The file held under that name may be one removed since, its name now naming a file made anew.
  return read() || (file_.path() == currentPath_ && reopenedUnderItsName() && read());
}

CanReadResult CanRecordingReader::readFrame(canmsg40_stuct& frame, int mode, std::uint32_t p,
                                            double t) {
  std::uint64_t at = 0;
  CanReadResult r = position(mode, p, t, at);
  if (r != CanReadResult::Ok) return r;
  r = readRecord(at, frame.b.data());
  if (r != CanReadResult::Ok) return r;
  if (frame.kind() == canrecord::kKindContinuation) {
    r = findHead(mode, frame, at);
    if (r != CanReadResult::Ok) return r;
  }

  bool valid = false;
  const std::uint8_t kind = frame.kind();
  if (kind == canrecord::kKindHead || kind == canrecord::kKindOldHead) {
    r = assemble(frame, at);
    if (r == CanReadResult::Failure) return r;
    frame.setKind(canframe::kKindPlain);
    valid = r == CanReadResult::Ok && recordedFrameIntact(frame) && checkcanmsgtime(frame.rxtime());
  }
  if (!valid) {
    ++invalidReads_;
    return invalidReads_ > kMaxInvalidReads ? CanReadResult::End : CanReadResult::Invalid;
  }
  invalidReads_ = 0;
  failures_ = 0;
  skipPath_.clear();
  lastTime_ = frame.rxtime();
  lastPos_ = static_cast<std::uint32_t>(at);
  if (lastPath_ != file_.path()) lastPath_ = file_.path();
  step_ = 2;
  return CanReadResult::Ok;
}

}  // namespace vyr4
