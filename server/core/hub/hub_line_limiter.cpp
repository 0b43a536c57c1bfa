/*
 * Maps each line kind to the text that the limiter's summary line uses for the lines it left out,
 * so the count names what was suppressed.
 */
#include "server/core/hub/hub_line_limiter.h"

namespace vyr4 {

const char* HubLineKindText(HubLineKind kind) {
  switch (kind) {
    case HubLineKind::kConnectionRequest:
      return "Connection-Request";
    case HubLineKind::kConnectionRefused:
      return "Connection refused";
    case HubLineKind::kConnectionError:
      return "Vyr4xConnection Error";
    case HubLineKind::kDisconnected:
      return "Vyr4xConnection Disconnected";
    case HubLineKind::kIdentified:
      return "Vyr4xConnection established";
    case HubLineKind::kIdentifyRefused:
      return "Host identification refused";
    case HubLineKind::kIdentifyTimeout:
      return "Connection-Check - unknown Connection-Type";
    case HubLineKind::kParseError:
      return "Server DataIN-ERROR!";
    case HubLineKind::kTrustDrop:
      return "Server DataIN-DROPPED!";
    case HubLineKind::kEndedDrops:
      return "Frames to ended connections dropped";
    case HubLineKind::kHeldNumberGiven:
      return "Every free number is held for ended connections";
    case HubLineKind::kSecondHost:
      return "Second host of one kind linked";
    case HubLineKind::kTransmitDrop:
      return "Transmit ring full, frames dropped";
  }
  // Reached only for a value outside the listed enumerators, which then gets empty text instead of
  // falling off the end of the function.
  return "";
}

}  // namespace vyr4
