// The hub client component's receive path (datain / getdata) on arbitrary byte streams.
//
// Input: chunks, each a length byte followed by that many bytes (a length byte of 0xFF
// reports a link change instead). Checks: nothing crashes, the ring never holds more than
// 131,071 bytes, every frame taken is a valid frame that writes back to the same bytes, a CAN
// frame unpacked from a marked payload is 2 bytes shorter than it, and a
// stream read without any ring error gives the same frames however it was cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/hubclient/vyr4x_ovconnect.h"

namespace {

struct Reader {
  vyr4::TVyr4xOvConnect ovcon;
  std::vector<std::string> frames;

  Reader() {
    ovcon.OnDataAvailable = [this](vyr4::TVyr4xOvConnect& sender) {
      vyr4::vyr4csdatamsg msg;
      int result;
      while ((result = sender.getdata(msg)) >= 0) {
        std::string back;
        if (!vyr4::append_hub_frame(back, msg)) std::abort();
        vyr4::vyr4csdatamsg again;
        std::size_t size = 0;
        if (vyr4::take_hub_frame(back, vyr4::kHubMaxConId, again, size) !=
                vyr4::HubFrameCheck::kComplete ||
            size != back.size())
          std::abort();
        if (msg.msgtype == vyr4::hubmsg::kCan && msg.data.size() > 2 &&
            static_cast<std::uint8_t>(msg.data[2]) == 0x80 && sender.csmsg2CAN(msg) &&
            sender.canmsg.length() + 2u != msg.data.size())
          std::abort();
        frames.push_back(back);
        if (result == 0) break;
      }
    };
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Reader* chunked = new Reader;
  static Reader* whole = new Reader;
  chunked->ovcon.connecteventin(1);
  whole->ovcon.connecteventin(1);
  chunked->frames.clear();
  whole->frames.clear();
  chunked->ovcon.SetError(-1);
  whole->ovcon.SetError(-1);

  std::string stream;
  bool linkChanged = false;
  for (std::size_t at = 0; at < size;) {
    std::size_t length = data[at++];
    if (length == 0xFF) {
      linkChanged = true;
      chunked->ovcon.connecteventin(data[at - 1] % 4);
      continue;
    }
    if (length > size - at) length = size - at;
    std::string chunk(reinterpret_cast<const char*>(data + at), length);
    at += length;
    int result = chunked->ovcon.datain(chunk);
    if (result != 0 && result != 1) std::abort();
    if (chunked->ovcon.getbuffersize() > 131071) std::abort();
    stream += chunk;
  }
  if (whole->ovcon.datain(stream) == 1) {
    // An identify request at the head; nothing more to check here.
  }
  if (!linkChanged && chunked->ovcon.LastError() == -1 && whole->ovcon.LastError() == -1 &&
      chunked->frames != whole->frames)
    std::abort();
  return 0;
}
