// Answers to the type-11 requests of other programs ("get=custdir;", "get=custsel;") and the
// outbox that holds them, one slot per hub connection number, until the next outbox tick.
// Thread: the main loop's thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/protocol/hub_frame.h"
#include "server/core/settings/ovano_properties.h"

namespace vyr4 {

// The reply text (system 8-bit code page) to a request payload, or nothing: only the first
// field counts, its name must be "get" and its value "custdir" or "custsel". The reply
// carries no ";" at its end.
std::optional<std::string> AnswerGetRequest(std::string_view payload, const OvanoProperties& live);

class SettingsOutbox {
 public:
  // Every connection number the hub can hand out (0 to kHubMaxConId).
  static constexpr int kSlots = kHubMaxConId + 1;

  SettingsOutbox() : slots_(kSlots) {}

  // Replaces what slot `conid` held; a number outside the slots is dropped (false).
  bool Put(int conid, std::string frame);
  // Hands every filled slot, in slot order, to `send`; a slot is emptied only when `send`
  // took its bytes.
  void Drain(const std::function<bool(const std::string&)>& send);
  void Clear();
  const std::string& Slot(int conid) const { return slots_[conid]; }

 private:
  std::vector<std::string> slots_;
};

}  // namespace vyr4
