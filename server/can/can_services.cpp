#include "server/can/can_services.h"

#include <utility>

namespace vyr4 {

std::int32_t TVyr4OvanoEventScan::Init() {
  active_.store(true);
  return 0;
}

TVyr4OvanoDevState::TVyr4OvanoDevState() : IdleServiceThread("DevState") {
  for (auto& slot : statistics_) slot.store(-1);
}

std::int32_t TVyr4OvanoDevState::TakeStatistic(int slot) {
  if (slot < 0 || slot >= static_cast<int>(statistics_.size())) return 0;
  return statistics_[static_cast<std::size_t>(slot)].exchange(0);
}

void TVyr4OvanoDevState::QueueRequest(const std::string& request) {
  std::lock_guard guard(requestMutex_);
  request_ = request;
}

std::string TVyr4OvanoDevState::TakeRequest() {
  std::lock_guard guard(requestMutex_);
  return std::exchange(request_, std::string());
}

}  // namespace vyr4
