// A device description, status and slot records and the owner's settings from the input;
// the compiled lists are replayed and must call only existing lists, keep the matrix stack
// balanced and never turn about a zero axis.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "lib/gfx/vyr4x_gfx_dev.h"
#include "tests/lib/gfx/recording_gl.h"

namespace {

constexpr std::size_t kInput = vyr4::kGfxDataSize + 256 + 400 + 4 + 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vyr4;
  static const PlateFont font(8);  // small plates: the text path without big bitmaps
  // Missing bytes are zero, so short inputs reach the code too and the fuzzer can grow them.
  std::array<std::uint8_t, kInput> input{};
  if (size > 0) std::memcpy(input.data(), data, std::min(size, kInput));
  const vyr4xgfxdata description =
      ReadGfxData(std::span<const std::uint8_t, kGfxDataSize>(input.data(), kGfxDataSize));
  const std::uint8_t* p = input.data() + kGfxDataSize;
  vyr4xstatus_stuct status;
  std::memcpy(status.bytes.data(), p, 256);
  p += 256;
  vyr4xslotinfo_stuct slot;
  std::memcpy(slot.bytes.data(), p, 400);
  p += 400;
  std::uint32_t zone;
  std::memcpy(&zone, p, 4);
  p += 4;
  const std::uint8_t luft = p[0], flags = p[1], waypoint = p[2];

  test::RecordingGl gl;
  {
    TVyr4xGfxDev device(gl, font);
    device.SetTexture(31, 5, flags & 1);
    device.setusefloorpic(flags & 2);
    device.Init(description);
    device.setstatus(status);
    device.setslotinfo(slot);
    device.setzonestatus(zone);
    device.setluft(luft);
    device.setselected(flags & 4);
    device.seteditmode(flags & 8);
    device.setlastwp(waypoint);
    (void)device.getdevafter(-1);
    (void)device.checkluft(luft);
    (void)device.click({0, 0, 0});
    gl.Run(device.DeviceList());
  }
  if (!gl.problems.empty() || gl.quadricsMade != gl.quadricsDeleted) std::abort();
  return 0;
}
