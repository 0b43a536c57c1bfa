// The alarm manager's outside input: commands of the alarm-manager clients and the
// controllers' frames of codes 8, 71 and 155 of any length, with the send cycle and the check
// machine stepped between them.
//
// Input: records, each a kind byte, a length byte and that many bytes. Kind % 4: 0 a client
// command (the bytes as the text), 1..3 a CAN frame of code 8, 71 or 155 (the bytes from byte
// 16 on; its length field says the bytes given, or fewer when bit 7 of the kind is set), and
// kind bit 6 advances the clock by a minute. Checks: nothing crashes; every text and frame sent
// is one whole hub frame; the popup list fits a frame; saving and loading give back every
// stored field of the alarms in use.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "fuzz/alarm/fuzz_ports.h"
#include "lib/text/convert.h"
#include "server/services/alarm/alarm_file.h"

namespace {

using namespace vyr4;

class FuzzClock final : public Clock {
 public:
  double now() const override { return now_; }
  std::uint32_t tick() const override { return tick_; }
  void advance(std::uint32_t ms) {
    tick_ += ms;
    now_ += ms / 86400000.0;
  }

 private:
  double now_ = 46370.5;
  std::uint32_t tick_ = 1000;
};

std::u16string FilePath() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("alarm_input_fuzz_" + std::to_string(::getpid()) + ".kvd");
  return utf2uni(path.string());
}

void CanFrame(alarm::AlarmEngine& engine, std::uint8_t code, const std::uint8_t* data,
              std::size_t size, bool shortened) {
  canmsg40_stuct frame;
  const std::size_t used = std::min<std::size_t>(size, 64);
  std::copy(data, data + used, frame.b.begin() + 16);
  frame.setCommand(code);
  const std::size_t length = 16 + used;
  frame.setLength(
      static_cast<std::uint16_t>(shortened ? length / 2 : std::max<std::size_t>(length, 23)));
  engine.HandleCanFrame(frame);
}

void CheckSaveAndLoad(alarm::AlarmEngine& engine) {
  const std::u16string path = FilePath();
  std::filesystem::remove(uni2utf(path));
  if (alarm::SaveAlarmFile(path, engine.table()) != alarm::SaveResult::kSaved) std::abort();
  alarm::AlarmTable loaded;
  if (alarm::LoadAlarmFile(path, loaded) != alarm::LoadResult::kLoaded) std::abort();
  const int used = engine.table().FirstFree();
  if (loaded.FirstFree() != used) std::abort();
  for (int n = 0; n < used; ++n) {
    alarm::vyr4Alarm expected = engine.table().alarms[static_cast<std::size_t>(n)];
    alarm::vyr4Alarm got = loaded.alarms[static_cast<std::size_t>(n)];
    expected.almstate = got.almstate = 0;
    expected.stateTime = got.stateTime = 0;
    expected.transition = got.transition = 0;
    if (!(expected == got)) std::abort();
  }
  std::filesystem::remove(uni2utf(path));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzPorts ports;
  FuzzClock clock;
  alarm::AlarmEngine engine(ports, clock);
  engine.Reset(u"");
  static constexpr std::uint8_t kCodes[] = {8, 71, 155};
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint8_t kind = data[at];
    const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
    const std::uint8_t* bytes = data + at + 2;
    at += 2 + length;
    if ((kind & 0x40) != 0) clock.advance(60000);
    if (kind % 4 == 0) {
      engine.HandleCommand(std::string_view(reinterpret_cast<const char*>(bytes), length));
    } else {
      CanFrame(engine, kCodes[kind % 4 - 1], bytes, length, (kind & 0x80) != 0);
    }
    for (int step = 0; step < 4; ++step) {
      if (engine.clientListRequested()) engine.SendClientIdList("0x0000000000000001;");
      engine.SendNextItem();
    }
  }
  engine.BuildPopupList();
  if (engine.popupList().size() > kHubMaxPayload) std::abort();
  for (int i = 0; i < 200 && engine.SendNextItem(); ++i) {
  }
  CheckSaveAndLoad(engine);
  return 0;
}
