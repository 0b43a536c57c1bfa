/*
 * Starts from a default-built record and sets only DBDir and Customer.
 */
#include "server/core/settings/ovano_properties.h"

namespace vyr4 {

OvanoProperties InitialLiveProperties() {
  OvanoProperties p;
  p.DBDir = u"none";
  p.Customer = u"default";
  return p;
}

}  // namespace vyr4
