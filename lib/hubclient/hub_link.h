// Former name of HubClientLink, kept for code written against it; new code includes
// lib/hubclient/hub_client_link.h. (The class itself is named HubClientLink so that it never
// shares a name with the hub's own link interface in server/core/hub.)
#pragma once

#include "lib/hubclient/hub_client_link.h"

namespace vyr4 {

using HubLink = HubClientLink;

}  // namespace vyr4
