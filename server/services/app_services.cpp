#include "server/services/app_services.h"

namespace vyr4 {

std::string TVyr4OvanoVyrServer::GetClientList() {
  std::lock_guard guard(mutex_);
  return clientList_;
}

bool TVyr4OvanoAlMaSrv::TakePopupList(std::string& list) {
  std::lock_guard guard(mutex_);
  if (!popupListChanged_) return false;
  list = popupList_;
  popupListChanged_ = false;
  return true;
}

}  // namespace vyr4
