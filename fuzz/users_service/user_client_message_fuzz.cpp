// Type-10 messages of any text from any connection and sender into HandleClientMessage, then
// every answer the senders would build: a login reply must parse back with decodeuserprof
// (and read the same once written again) and fit one hub frame; log lines hold no line breaks.
//
// Input: records, each two bytes of connection number, a sender byte, a length byte and that
// many bytes of text. The store holds the default users plus one with a known digest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lib/protocol/hub_frame.h"
#include "lib/users/profile_string.h"
#include "server/services/users/client_messages.h"

namespace {

using namespace vyr4;
using namespace vyr4::users;

UserStore& Store() {
  static UserStore& store = []() -> UserStore& {
    auto* s = new UserStore();
    s->Clear();
    SetDefaultUserData(*s, {0x1234, 2, 3, 4, 5, 6});
    s->users[9] = s->users[1];
    s->users[9].usernr = 9;
    s->users[9].alias = "nine";
    s->profiles[1].wsid[3] = 0xFFFFFFFF00000001ull;
    return *s;
  }();
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ClientTables& tables = *new ClientTables();
  tables = ClientTables();
  std::size_t at = 0;
  while (at + 4 <= size) {
    const int conid = (data[at] | (data[at + 1] << 8)) % 1100;
    const std::uint8_t sender = data[at + 2];
    const std::size_t length = std::min<std::size_t>(data[at + 3], size - at - 4);
    at += 4;
    const std::string text(reinterpret_cast<const char*>(data + at), length);
    at += length;
    const auto line = HandleClientMessage(Store(), tables, text, conid, sender,
                                          [](ActivityLine::Kind) { return true; });
    if (line && line->text.find_first_of("\r\n") != std::string::npos) std::abort();
  }
  for (std::size_t c = 0; c < tables.replyPending.size(); ++c) {
    if (!tables.replyPending[c]) continue;
    const std::string reply = calcprofilstr(LoginReplyProfile(Store(), tables.replyLogin[c]));
    if (reply.size() > kHubMaxPayload) std::abort();
    // A master or administrator profile decodes with every right granted, so the check is that
    // the reply reads as a profile and reads the same once written again.
    if (reply.rfind("cmd=profil;", 0) != 0) std::abort();
    const vyruserprofil decoded = decodeuserprof(reply);
    if (!(decodeuserprof(calcprofilstr(decoded)) == decoded)) std::abort();
  }
  for (std::size_t c = 0; c < tables.detailsRequest.size(); ++c)
    if (tables.detailsRequest[c] >= 0 &&
        UserDetailsText(Store(), tables.detailsRequest[c]).size() > kHubMaxPayload)
      std::abort();
  if (UserAliasText(Store()).size() > kHubMaxPayload) std::abort();
  return 0;
}
