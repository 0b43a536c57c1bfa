// The remote settings protocol of TSettingsServer: the command handler and its replies.
#include <string>
#include <vector>

#include "lib/text/convert.h"
#include "server/core/settings/change_mask.h"
#include "server/core/settings/settings_command.h"
#include "server/core/settings/settings_fields.h"
#include "server/core/settings/settings_server.h"

namespace vyr4 {
namespace {

constexpr char kGetTempKey[] = "temp    ";
constexpr char kGetAllKey[] = "all     ";
constexpr std::chrono::milliseconds kUpdateStepPause{250};
constexpr char kPasswordKey[] = "password";

// The key without the blanks that pad it to eight characters.
std::string Trimmed(const std::string& key) {
  return key.substr(0, key.find_last_not_of(' ') + 1);
}

}  // namespace

void TSettingsServer::HandleSettingsCommand(const std::string& data, int connection) {
  WriteLeftOutLines();
  const std::optional<SettingsCommand> command = ParseSettingsCommand(data);
  if (!command) return;
  std::string word = command->word;
  std::string key = command->key;
  std::string reply;  // the pending reply; due when not empty
  if (word == "set" && HandleSet(key, command->value, connection, reply)) {
    word = "get";
    key = kGetTempKey;
  }
  if (word == "get") {
    // The password goes out alone and in both dumps.
    if ((key == kPasswordKey || key == kGetAllKey || key == kGetTempKey) &&
        AllowLine(LineKind::kPasswordRead, connection)) {
      Log(utf2uni(
          "Ovano_Settings_Server settings password read by con=" + std::to_string(connection) +
          ";addr=" + AddressOf(connection) + ";get=" + Trimmed(key) + ";"));
    }
    HandleGet(key, connection, reply);
  }
  if (!reply.empty() && LinkState() == 3) Send(reply);
}

bool TSettingsServer::HandleSet(const std::string& key, const std::string& value, int connection,
                                std::string& reply) {
  if (key == "newcustr") {
    if (!NewCustomer(value, connection)) return false;
    LogChange(connection, "newcustr=" + value + ";");
    return true;
  }
  if (key == "Customer") {
    const bool selected = SelectCustomer(value);
    // Without technician mode the choice always sets the live customer to "default".
    if (selected || properties_.technician == 0)
      LogChange(connection, "Customer=" + std::to_string(ProtocolNumber(value)) + ";");
    return selected;
  }
  if (key == "begin   ") {
    if (!temp_filled_ || temp_properties_.Customer == properties_.Customer) {
      temp_properties_ = properties_;
      temp_filled_ = true;
    }
  } else if (key == "execute ") {
    if (Execute(connection)) {
      LogChange(connection, "execute;customer=" + uni2utf(properties_.Customer) + ";");
      // "exe settings " tells a settings program that its change is applied: only an execute
      // whose files are written is answered. A refused one gets no reply (the protocol has no
      // word for a failure); the operator line says why.
      reply = "exe settings ";
    } else if (temp_filled_) {
      LogChange(connection, "execute;refused;reason=write;");
    } else if (AllowLine(LineKind::kRefused, connection)) {
      // An empty record would put empty texts and port 0 into both settings files.
      Log(u"Ovano_Settings_Server execute refused: no settings to apply");
    }
  } else if (key == "Update  ") {
    LogChange(connection, "Update;");
    RemoteUpdate();
  } else if (value.find_first_of("\r\n") != std::string::npos) {
    // The settings files are line based: such a value could never be saved.
    if ((ControllerOfKey(key) || FindSettingsField(key)) &&
        AllowLine(LineKind::kRefused, connection)) {
      Log(u"Ovano_Settings_Server set " + utf2uni(key) + u" refused: the value holds a line break");
    }
  } else if (const std::optional<int> n = ControllerOfKey(key)) {
    temp_properties_.CCwlist[*n] = static_cast<std::uint8_t>(ProtocolNumber(value));
    LogChange(connection, "set=" + Trimmed(key) + ";");
  } else if (const SettingsField* field = FindSettingsField(key)) {
    field->set(temp_properties_, value);
    LogChange(connection, "set=" + Trimmed(key) + ";");  // never the value: it may be a password
  }
  return false;
}

bool TSettingsServer::NewCustomer(const std::string& value, int connection) {
  if (!ReadTempCustomer(utf2uni(value))) {
    if (AllowLine(LineKind::kRefused, connection)) {
      Log(utf2uni("Ovano_Settings_Server newcustr refused for con=" + std::to_string(connection) +
                  ": no folder of that name can be made in the data root"));
    }
    return false;
  }
  temp_filled_ = true;
  return true;
}

bool TSettingsServer::SelectCustomer(const std::string& value) {
  if (properties_.technician == 0) {
    OvanoProperties next = properties_;
    next.CustomerDir = next.DBDir + u"default/";
    next.Customer = u"default";
    SetProperties(next);
    return false;
  }
  const std::int32_t index = ProtocolNumber(value);
  if (index < 0 || index >= static_cast<std::int32_t>(customer_list_.size())) return false;
  const std::u16string& name = customer_list_[index];
  if (!IsSafeCustomerName(name)) return false;
  OvanoProperties temp = properties_;
  temp.Customer = name;
  temp.CustomerDir = temp.DBDir + name + u"/";
  ReadCustomerIni(name, temp);
  temp_properties_ = std::move(temp);
  temp_filled_ = true;
  return true;
}

// Applies the temporary record through the settings files: the live record is what they hold
// afterwards. Both files are written, or neither: a refused "execute" changes nothing on disk
// and nothing in the live record, and the operator is told once. The temporary record keeps the
// change only until the next "begin" (which every client's next round starts with) takes the
// live record again: the operator line says so.
bool TSettingsServer::Execute(int connection) {
  if (!temp_filled_) return false;
  temp_properties_.CustomerSel = 1;
  OvanoProperties record = temp_properties_;
  std::u16string reason;
  if (!WriteSettingsFiles(record, reason)) {
    const std::u16string line =
        u"Ovano_Settings_Server settings could not be saved (" + reason +
        u"): nothing changed; an execute before the next begin tries this change "
        u"again, a begin discards it";
    if (std::exchange(save_failure_told_, true)) {
      Log(line);
    } else {
      Tell(line);
    }
    return false;
  }
  const OvanoProperties before = properties_;
  SetProperties(record);
  ReadProperties(connection);
  OvanoProperties next = properties_;
  ReadCustomerIni(next.Customer, next);
  // The change as it took effect: a value the readers replace (a hub port below 1024, say)
  // changes nothing.
  const std::uint32_t mask = ChangeMask(before, next);
  next.CustomerSel = 1;
  SetProperties(next);
  if (std::exchange(save_failure_told_, false)) Tell(u"Ovano_Settings_Server settings saved again");
  owner_.ShowCustomer(next.Customer);
  RestartServices(mask);
  return true;
}

void TSettingsServer::RemoteUpdate() {
  Log(u"Ovano - Shutdown for Update");
  owner_.StopProgram(kHostServiceProgram);
  pause_(kUpdateStepPause);
  owner_.StartProgram(kHostServiceProgram, {"/uninstall"});
  pause_(kUpdateStepPause);
  owner_.StopProgram(kHostServiceProgram);
  owner_.CloseServer();
}

void TSettingsServer::HandleGet(const std::string& key, int connection, std::string& reply) {
  if (const SettingsField* field = FindSettingsField(key)) {
    reply = SettingsReply(key, field->get(properties_));
  } else if (const std::optional<int> n = ControllerOfKey(key)) {
    reply = ControllerLine(properties_, *n);
  } else if (key == "Customer") {
    ShowCustomers(properties_.DBDir, connection);
    for (int i = 0; i < static_cast<int>(customer_list_.size()); ++i)
      Send(SettingsReply("Customer", uni2utf(FormatCustomerEntry(i))));
  } else if (key == kGetAllKey) {
    ShowCustomers(properties_.DBDir, connection);
    if (LinkState() == 0) return;
    std::vector<std::u16string> entries;
    for (int i = 0; i < static_cast<int>(customer_list_.size()); ++i)
      entries.push_back(FormatCustomerEntry(i));
    entries.push_back(FormatCustomerEntry(9999));
    SendLines(LiveDumpLines(properties_, entries));
  } else if (key == kGetTempKey) {
    ShowCustomers(properties_.DBDir, connection);
    if (LinkState() == 0) return;
    SendLines(TempDumpLines(temp_properties_));
  } else if (key == "OvanData") {
    SendOvanData();
  }
}

void TSettingsServer::SendOvanData() {
  if (LinkState() != 3) return;
  Send(OvanDataReply(owner_.GetConnectionDisplay()));
}

bool TSettingsServer::AllowLine(LineKind kind, int connection) {
  // A client writing a whole record back sends some 280 "set" commands at once: each change,
  // and the execute behind them, is logged. Other lines a client causes are kept whole up to
  // what an operator can reach by hand; the customer folders, which every listing repeats,
  // only a few a second after a burst.
  static constexpr LineRate kWholeRecord{512, 20};
  LineRate rate = kOperatorLines;
  if (kind == LineKind::kChange) rate = kWholeRecord;
  if (kind == LineKind::kCustomerFolder) rate = kFewLinesASecond;
  return lines_.Allow(kind, "con=" + std::to_string(connection), clock_->tick(), rate);
}

void TSettingsServer::WriteLeftOutLines() {
  static constexpr const char* kTexts[] = {"Change;Settings",
                                           "Ovano_Settings_Server settings password read",
                                           "Ovano_Settings_Server refused", "customer folder"};
  for (const auto& l : lines_.TakeLeftOut(clock_->tick())) {
    const std::u16string line =
        utf2uni("Repeated lines left out: " + std::to_string(l.count) + " x \"" +
                kTexts[static_cast<int>(l.kind)] + "\" from " + l.peer);
    if (l.kind == LineKind::kCustomerFolder) {
      Tell(line);
    } else {
      Log(line);
    }
  }
}

void TSettingsServer::SendLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) Send(line);
}

void TSettingsServer::Send(const std::string& payload) {
  if (sender_ != nullptr) sender_->SendText(payload);
}

}  // namespace vyr4
