#include "server/can/can_services.h"

#include <utility>

namespace vyr4 {

std::int32_t TVyr4OvanoEventScan::Init() {
  active_.store(true);
  return 0;
}

}  // namespace vyr4
