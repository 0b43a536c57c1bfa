// TVyr4xBasic: directories, files, processes, log files, stopwatches and time texts.
#include "lib/basic/directories.h"
#include "lib/basic/log_file.h"
#include "lib/basic/programs.h"
#include "lib/basic/time_texts.h"
#include "lib/basic/vyr4x_basic.h"
#include "lib/time/datetime.h"

namespace vyr4 {

// Clearing iniFileName_ makes the next inifilename() rebuild the name from the new programName_.
void TVyr4xBasic::setExecutablePath(std::u16string_view path) {
  homeDir_ = folderOf(path);
  programName_ = baseNameOf(path);
  iniFileName_.clear();
}

std::u16string TVyr4xBasic::homedir() {
  if (homeDir_.empty()) {
    // When executablePath gives nothing, homeDir_ stays "" and each later call tries again.
    if (const auto path = executablePath()) setExecutablePath(*path);
  }
  return homeDir_;
}

std::u16string TVyr4xBasic::inidir() {
  if (dataDir_.empty()) dataDir_ = makeDataDirectory(dataDirectoryBase());
  return dataDir_;
}

std::u16string TVyr4xBasic::inifilename() {
  if (iniFileName_.empty()) {
    // homedir() must run first to set programName_. Otherwise the cached name would be just
    // inidir() + ".ini".
    homedir();
    iniFileName_ = inidir() + programName_ + u".ini";
  }
  return iniFileName_;
}

// Computed on every call from the current data directory.
std::u16string TVyr4xBasic::getdb4dir() { return dataRoot(inidir()); }

std::u16string TVyr4xBasic::getcustomerdir(std::u16string_view name) {
  return customerDirectory(getdb4dir(), name);
}

bool TVyr4xBasic::StartApplication(const std::vector<std::u16string>& argv) {
  return startProgram(argv, homedir()).has_value();
}

int TVyr4xBasic::CheckApplicationRun(std::u16string_view name) {
  return static_cast<int>(findPrograms(*processes_, name).size());
}

bool TVyr4xBasic::copydflt2inidir(std::u16string_view source, std::u16string_view target) {
  // The source name is resolved against the home folder and the target name against the data
  // folder. Both are appended exactly as given.
  return copyIfMissing(textPath(homedir() + std::u16string(source)),
                       textPath(inidir() + std::u16string(target)));
}

std::uint64_t TVyr4xBasic::filesize(std::FILE* stream) const { return streamSize(stream); }

// 0 means "default". Any other value, negative ones included, is taken as given.
void TVyr4xBasic::setminzeit(double date) { minDate_ = date == 0.0 ? kDefaultMinDate : date; }

// Computed once the data directory is known (it is computed again while it is "").
const std::filesystem::path& TVyr4xBasic::logDirectory() {
  // Rebuilt while dataDir_ is still "", so the log folder follows a data directory that has not
  // been fixed yet.
  if (logDir_.empty() || dataDir_.empty()) logDir_ = textPath(inidir() + u"Kelvo-Logfiles/");
  return logDir_;
}

// The line is stamped with clock_->now(). The Append result is dropped.
void TVyr4xBasic::logfile(std::u16string_view name, std::u16string_view text) {
  (void)logWriter_.Append(logDirectory(), name, text, clock_->now());
}

void TVyr4xBasic::cleanuplogfile(std::u16string_view name) {
  (void)pruneLogFiles(logDirectory(), name, clock_->now());
}

std::uint32_t TVyr4xBasic::zeit(bool start, std::uint32_t slot) {
  // A slot of 100 or more neither stores nor reads anything.
  if (slot >= stopwatches_.size()) return 0;
  const std::uint32_t now = clock_->tick();
  if (start) {
    stopwatches_[slot] = now;
    return 0;
  }
  // Unsigned subtraction wraps: a start at 0xFFFFFF00 and a tick of 0x100 give 512 ms. A slot
  // never started holds 0, so the raw tick comes back.
  return now - stopwatches_[slot];
}

std::u16string TVyr4xBasic::ZeitString_log(double t) const { return logTimeText(t); }
std::u16string TVyr4xBasic::ZeitString_std(double t) const { return standardTimeText(t); }
std::u16string TVyr4xBasic::ZeitString_kurz(double t) const { return shortTimeText(t); }
std::u16string TVyr4xBasic::ZeitString_date(double t) const { return dateText(t); }
std::u16string TVyr4xBasic::StundenString(double days) const { return hoursText(days); }
std::u16string TVyr4xBasic::SekundenString(double days, int decimals) const {
  return secondsText(days, decimals);
}
double TVyr4xBasic::zeitstr2datetime(std::u16string_view text) const {
  return timeTextToDateTime(text);
}

bool TVyr4xBasic::timecheck(double t) const {
  // The upper bound is read from the clock at each call, two days past now.
  return isPlausibleDateTime(t) && t >= minDate_ && t <= clock_->now() + 2.0;
}

}  // namespace vyr4
