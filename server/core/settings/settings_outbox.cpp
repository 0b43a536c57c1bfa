/*
 * Answers the two type-11 get requests from the live record. One pending reply per hub connection
 * number is kept in a fixed vector, which Drain sends and Clear empties.
 */
#include "server/core/settings/settings_outbox.h"

#include "lib/text/codepage.h"
#include "lib/text/params.h"

namespace vyr4 {

std::optional<std::string> AnswerGetRequest(std::string_view payload, const OvanoProperties& live) {
  std::u16string field = decodepar(cp1252_to_utf16(payload), 0);
  const std::u16string value = decodeval(field);
  // For "get=custsel;" the first field is "get" and its value is "custsel". Any other field name
  // gives no reply.
  if (field != u"get") return std::nullopt;
  if (value == u"custdir") return utf16_to_cp1252(u"custdir=" + live.CustomerDir);
  if (value == u"custsel") return "custsel=" + std::to_string(live.CustomerSel);
  return std::nullopt;
}

bool SettingsOutbox::Put(int conid, std::string frame) {
  // A number outside 0 to kHubMaxConId is refused, so the vector never grows.
  if (conid < 0 || conid >= kSlots) return false;
  slots_[conid] = std::move(frame);
  return true;
}

void SettingsOutbox::Drain(const std::function<bool(const std::string&)>& send) {
  for (std::string& slot : slots_) {
    if (!slot.empty() && send(slot)) slot.clear();
  }
}

void SettingsOutbox::Clear() {
  for (std::string& slot : slots_) slot.clear();
}

}  // namespace vyr4
