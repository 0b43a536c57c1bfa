// The main window's accessors are called by service threads while the main loop changes the
// window's settings copy: run under the ThreadSanitizer preset this shows any data race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fakes.h"

namespace vyr4::test {
namespace {

TEST(Accessors, ReadTheSettingsCopyWhileTheMainLoopReplacesIt) {
  MainWindowRig rig;
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::uint8_t entry = rig.main->GetCCListEntry(7);
        EXPECT_TRUE(entry == 0 || entry == 2);
        EXPECT_EQ(rig.main->GetNodeFlags(5), 3);
        reads.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    rig.settings.live.CCwlist[7] = (i % 2) * 2;
    rig.main->CustomerSelected(1);  // before start-up step 7: only refreshes the copy
  }
  while (reads.load() < 100) std::this_thread::yield();
  stop.store(true);
  for (auto& reader : readers) reader.join();
}

}  // namespace
}  // namespace vyr4::test
