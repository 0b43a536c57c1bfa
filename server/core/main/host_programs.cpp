/*
 * Builds the fixed command line every host program gets from the settings' hub port and customer
 * folder.
 */
#include "server/core/main/host_programs.h"

#include "lib/text/convert.h"

namespace vyr4 {

std::vector<std::string> HostArguments(const OvanoProperties& properties) {
  return {"127.0.0.1", std::to_string(properties.vyr4port), "0", "0", uni2utf(properties.CustomerDir), "0"};
}

}  // namespace vyr4
