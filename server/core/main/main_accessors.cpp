// Forwarders of the main window for the service threads. Every one may be called from any
// thread: the window's own settings copy is read under its lock, the rest is forwarded to the
// owning service, which guards its own tables and hands out copies.
#include "server/core/main/tmain.h"

namespace vyr4 {

std::uint8_t TMain::GetCCListEntry(int cc) const {
  std::lock_guard guard(propertiesMutex_);
  return Properties.CCwlist[static_cast<std::uint8_t>(cc)];
}

std::uint8_t TMain::GetCCOfNode(int node) { return services_.Sorel->GetCCOfNode(static_cast<std::uint8_t>(node)); }

std::uint8_t TMain::GetNodeFlags(int node) {
  return services_.Sorel->GetNodeFlags(static_cast<std::uint8_t>(node));
}

std::int32_t TMain::GetFrameRate(int cc, int line) {
  return services_.Sorel->GetFrameRate(static_cast<std::uint8_t>(cc), static_cast<std::uint8_t>(line) == 0 ? 0 : 1);
}

vyrip_stuct TMain::GetMasterCCAddress() { return vyrip_stuct{services_.Sorel->GetMasterCCAddress()}; }

void TMain::QueueDevStateRequest(const std::string& request) { services_.DevState->QueueRequest(request); }

bool TMain::QueueHubTransmit(int id, std::span<const std::uint8_t> bytes) {
  return services_.CS->QueueTransmit(id, bytes);
}

std::string TMain::GetHubRemoteHost(int id) { return services_.CS->GetRemoteHost(id); }

std::string TMain::GetClientList() { return services_.VyrServer->GetClientList(); }

bool TMain::TakePopupList(std::string& list) { return services_.AlMaSrv->TakePopupList(list); }

std::string TMain::GetPopupIndex(const std::string& clientId) { return services_.AlMaSrv->GetPopupIndex(clientId); }

bool TMain::TakePopupDefinitionsChanged() { return services_.AlMaSrv->TakePopupDefinitionsChanged(); }

void TMain::ShowFrameRate(std::int32_t rate) { shownRate_.store(rate); }

void TMain::ShowMemoLine(const std::u16string& line) {
  std::lock_guard guard(memoLinesMutex_);
  memoLines_.push_back(line);
}

}  // namespace vyr4
