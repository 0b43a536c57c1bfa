/*
 * Hands the popup list over under the lock, and only when it changed since the last take.
 */
#include "server/services/app_services.h"

namespace vyr4 {

bool TVyr4OvanoAlMaSrv::TakePopupList(std::string& list) {
  std::lock_guard guard(mutex_);
  if (!popupListChanged_) return false;
  list = popupList_;
  popupListChanged_ = false;
  return true;
}

}  // namespace vyr4
