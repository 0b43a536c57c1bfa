// What the file-health checks of the recordings, the event files and the transport history
// say of each file they repair or cannot repair: one line each, for the log and the operator
// lines, handed to the owner's HealthReport sink.
// Thread: any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vyr4 {

using HealthReport = std::function<void(const std::string& line)>;

// "File health: <path> was damaged (<size> bytes): <kept>; the <dropped> bytes behind them
// are dropped (<droppedWhat>); the damaged file is kept in <folder>/damaged".
std::string repairedLine(const std::string& path, std::uint64_t size, const std::string& kept,
                         std::uint64_t dropped, const std::string& droppedWhat);
// "File health: <path> was damaged (<size> bytes, no whole record) and is set aside in
// <folder>/damaged".
std::string setAsideLine(const std::string& path, std::uint64_t size);
// "File health: <path> is damaged but cannot be repaired: <what>: <the system's reason>".
std::string cannotRepairLine(const std::string& path, const std::string& what, int error);

// Says `line` when there is a sink.
inline void sayHealth(const HealthReport& report, const std::string& line) {
  if (report) report(line);
}

}  // namespace vyr4
