// Remote settings commands and type-11 requests: any payload parses without a crash; a value
// stored through a key reads back as a reply that stores the same value again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/core/settings/settings_command.h"
#include "server/core/settings/settings_fields.h"
#include "server/core/settings/settings_outbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vyr4::OvanoProperties record;
  (void)vyr4::AnswerGetRequest(bytes, record);
  (void)vyr4::ProtocolNumber(bytes);

  const std::optional<vyr4::SettingsCommand> command = vyr4::ParseSettingsCommand(bytes);
  if (!command) return 0;
  if (command->key.size() != 8) std::abort();
  if (const std::optional<int> n = vyr4::ControllerOfKey(command->key)) {
    if (*n < 1 || *n > 254) std::abort();
    (void)vyr4::ControllerLine(record, *n);
  }
  if (const vyr4::SettingsField* field = vyr4::FindSettingsField(command->key)) {
    field->set(record, command->value);
    const std::string reply = field->get(record);
    vyr4::OvanoProperties again;
    field->set(again, reply);
    if (!(again == record)) std::abort();
  }
  return 0;
}
