/*
 * Builds the one-line file-health messages that the recording, event-file and transport-history
 * checks hand to their HealthReport sink. Each line names the damaged file; the repaired and
 * set-aside lines also name the damaged folder, which is derived from that file's own directory.
 */
#include "lib/can/health_report.h"

#include <cstring>
#include <filesystem>

#include "platform/fs/keep_original.h"

namespace vyr4 {
namespace {

// The damaged folder sits beside the file: for "rec/a.CAN3" it is kDamagedFolder joined onto
// "rec".
std::string damagedFolderOf(const std::string& path) {
  return (std::filesystem::path(path).parent_path() / kDamagedFolder).string();
}

}  // namespace

std::string repairedLine(const std::string& path, std::uint64_t size, const std::string& kept,
                         std::uint64_t dropped, const std::string& droppedWhat) {
  return "File health: " + path + " was damaged (" + std::to_string(size) + " bytes): " + kept +
         "; the " + std::to_string(dropped) + " bytes behind them are dropped (" + droppedWhat +
         "); the damaged file is kept in " + damagedFolderOf(path);
}

std::string setAsideLine(const std::string& path, std::uint64_t size) {
  return "File health: " + path + " was damaged (" + std::to_string(size) +
         " bytes, no whole record) and is set aside in " + damagedFolderOf(path);
}

// `error` is an errno value saved by the caller; strerror turns it into the system's reason text.
std::string cannotRepairLine(const std::string& path, const std::string& what, int error) {
  return "File health: " + path + " is damaged but cannot be repaired: " + what + ": " +
         std::strerror(error);
}

}  // namespace vyr4
