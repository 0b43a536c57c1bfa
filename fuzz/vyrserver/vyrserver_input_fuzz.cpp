// The operator-client service's outside input: a screen file and a client-list file at load,
// then text commands (type 3) and status commands (type 13) with any connection number,
// controllers' frames 'G' and 0xA8 of any length, "sendok", and 2.5 s steps (save, trim).
//
// Input: two files (a length byte pair and that many bytes each), then records: a kind byte,
// a two-byte length and that many bytes (commands: the first two are the connection number).
// Checks: nothing crashes, every message the service sends is one whole, valid hub frame
// (the fake link drops the link on anything else, which is caught here), texts fit one frame.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "server/services/vyrserver/vyr_server.h"
#include "tests/fixtures/fake_service_link.h"
#include "tests/server/services/vyrserver/operator_forwarders.h"

namespace {

using namespace vyr4;

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  std::size_t Number(int bytes) {
    std::size_t n = 0;
    for (int i = 0; i < bytes && at < size; ++i)
      n |= static_cast<std::size_t>(data[at++]) << (8 * i);
    return n;
  }
  std::string Chunk(std::size_t length) {
    length = std::min(length, size - at);
    std::string bytes(reinterpret_cast<const char*>(data + at), length);
    at += length;
    return bytes;
  }
};

const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/vyrserver-fuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    return std::string(pattern) + "/";
  }();
  return folder;
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(Folder() + name, std::ios::binary | std::ios::trunc) << bytes;
}

// A controller's frame as the hub forwards it: the given bytes with the command code set.
std::string CanFrame(std::uint8_t command, std::string bytes) {
  if (bytes.size() > canframe::kOffsetCommand)
    bytes[canframe::kOffsetCommand] = static_cast<char>(command);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  WriteFile("FCCScreen_A_CC005-0.kvd", in.Chunk(in.Number(2)));
  WriteFile("Vyr4ClientList.kvd", in.Chunk(in.Number(2)));

  ManualClock clock(46000.5, 1000);
  test::OperatorForwarders forwarders;
  forwarders.ccOfNode[5] = 5;
  forwarders.flags[5] = 3;
  forwarders.popupListChanged = true;
  test::FakeServiceLink* link = nullptr;
  HubServiceDeps deps;
  deps.settings = [] {
    OvanoProperties p;
    p.vyr4port = 4711;
    p.CustomerDir = utf2uni(Folder());
    p.CCwlist[5] = 1;
    return p;
  };
  deps.clock = &clock;
  deps.link = test::FakeServiceLink::Factory(&link);
  deps.log = [](const std::u16string&) {};
  TVyr4OvanoVyrServer service(forwarders, deps,
                              [](const std::u16string&, const std::u16string&) {});
  service.Init();
  service.RunPosted();
  link->Up();

  while (in.more()) {
    const std::uint8_t kind = static_cast<std::uint8_t>(in.Number(1));
    const std::size_t length = in.Number(2);
    switch (kind % 6) {
      case 0:
      case 1: {
        const auto conid = static_cast<std::uint16_t>(in.Number(2) % 1001);
        link->DeliverFrame(conid, kind % 2 == 0 ? hubmsg::kText : hubmsg::kStatusCommand,
                           kind & 0x80 ? 28 : 1, in.Chunk(length));
        break;
      }
      case 2:
      case 3:
        link->DeliverFrame(0, hubmsg::kCan, 130,
                           CanFrame(kind % 2 == 0 ? 'G' : 0xA8, in.Chunk(length)));
        break;
      case 4:
        clock.advanceMs(2501);
        break;
      default:
        link->SendOk(1);
        break;
    }
    service.Turn();
    service.RunPosted();
  }
  for (const vyr4csdatamsg& frame : link->sent) {
    if (frame.data.size() != frame.datalen) std::abort();
  }
  if (link->closes != 0) std::abort();  // a broken frame or a failed send step
  return 0;
}
