/*
 * Tests FccScreens: per-cc, per-screen line lists built from frame text or loaded from files named
 * by FileName, then saved, trimmed, and sent to subscribed connections in batches no longer than
 * kMaxMessage. The fixture calls Init with no configured CCs, and Prepare writes a screen file and
 * then appends empty text so the list is loaded. Failures reported through the log callback are
 * collected in `logged`. Connections are subscribed with a cc and a line count, and are drained
 * through TakeBatch or NextBatch.
 */
#include "server/services/vyrserver/fcc_screens.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "lib/basic/time_texts.h"
#include "lib/time/datetime.h"
#include "tests/server/services/vyrserver/temp_folder.h"

namespace vyr4::vyrsrv {
namespace {

const double kNow = 46000.5;     // the clock
const double kFrame = 46000.25;  // a frame's reception time
// Expected attribute characters for attribute 0 and attribute 2, the third argument of Append.
constexpr char kAttr0 = 0x11;
constexpr char kAttr2 = 0x13;

// The log time text is narrowed one unit per byte, then " - " is added: the prefix of a line that
// a frame opens.
std::string Stamp(double t) {
  const std::u16string text = logTimeText(t);
  return std::string(text.begin(), text.end()) + " - ";
}

class FccScreensTest : public ::testing::Test {
 protected:
  // An empty configured array, so no CC gets init lines.
  FccScreensTest() { screens.Init(folder.path(), {}, kNow); }

  // A screen file of `count` lines "<prefix><n>", then makes the list exist.
  void Prepare(std::uint8_t cc, std::uint8_t screen, int count, const std::string& prefix) {
    std::string file;
    for (int i = 0; i < count; ++i) file += prefix + std::to_string(i) + "\r\n";
    folder.Write(FccScreens::FileName(cc, screen), file);
    // Appending empty text adds no line: a file of 1001 lines leaves exactly 1001, as the Trim
    // test shows.
    screens.Append(cc, screen, 0, "", kFrame, kNow);
  }
  std::vector<std::string> Lines(std::uint8_t cc, std::uint8_t screen) const {
    const FccScreens::Lines* lines = screens.list(cc, screen);
    return lines ? std::vector<std::string>(lines->begin(), lines->end())
                 : std::vector<std::string>{};
  }
  // Every batch of a connection until it has none.
  std::vector<std::string> Drain(int connection) {
    std::vector<std::string> batches;
    while (auto text = screens.TakeBatch(connection)) batches.push_back(*text);
    return batches;
  }

  test::TempFolder folder;
  std::vector<std::string> logged;
  FccScreens screens{[this](const std::string& line) { logged.push_back(line); }};
};

TEST_F(FccScreensTest, FramesBuildLinesOfSegments) {
  folder.Write(FccScreens::FileName(5, 0), "old\r\n\r\n");
  // The file's trailing empty line is the open line that "AB" fills, so the list holds 3 lines,
  // not 4.
  screens.Append(5, 0, 2, "AB\nCD", kFrame, kNow);
  EXPECT_EQ(Lines(5, 0), (std::vector<std::string>{"old", Stamp(kFrame) + kAttr2 + "AB",
                                                   Stamp(kFrame) + kAttr2 + "CD"}));
  // The next frame continues the open line with its own attribute character.
  screens.Append(5, 0, 0, std::string("E\xE9", 2), kFrame + 1, kNow);
  EXPECT_EQ(Lines(5, 0).back(), Stamp(kFrame) + kAttr2 + "CD" + kAttr0 + "E\xE9");
  // More line feeds in one frame: a line feed closes the open line with the attribute
  // character; the lines ended after it inside the frame carry no time.
  screens.Append(5, 0, 0, "\nX\nY\n", kFrame, kNow);
  const auto lines = Lines(5, 0);
  // A trailing line feed leaves an empty open line, so the list has old, the two frame lines, X, Y
  // and the empty line.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2], Stamp(kFrame) + kAttr2 + "CD" + kAttr0 + "E\xE9" + kAttr0);
  EXPECT_EQ(lines[3], std::string(1, kAttr0) + "X");
  EXPECT_EQ(lines[4], std::string(1, kAttr0) + "Y");
  EXPECT_EQ(lines[5], "");
  EXPECT_TRUE(screens.changed(5));
  // Screen 4 adds nothing; screen 3 was never appended to, so it has no list.
  screens.Append(5, 4, 0, "ignored", kFrame, kNow);
  EXPECT_EQ(screens.list(5, 3), nullptr);
}

TEST_F(FccScreensTest, MissingFileAndEmptyFileStartTheList) {
  screens.Append(7, 1, 2, "A", kFrame, kNow);
  // A missing file starts the list with a line stamped at the clock time, not at the frame time.
  EXPECT_EQ(Lines(7, 1), (std::vector<std::string>{Stamp(kNow) + "File not found -> new file",
                                                   Stamp(kFrame) + kAttr2 + "A"}));
  folder.Write(FccScreens::FileName(7, 2), "");
  // An empty file gets no not-found line; the frame's line is then stamped with the standard time
  // text of the clock.
  screens.Append(7, 2, 2, "A", kFrame, kNow);
  const std::u16string standard = standardTimeText(kNow);
  EXPECT_EQ(Lines(7, 2), std::vector<std::string>{std::string(standard.begin(), standard.end()) +
                                                  " - " + kAttr2 + "A"});
}

TEST_F(FccScreensTest, InitWritesInitLinesOfConfiguredCCsAndSaveWritesThem) {
  std::array<std::uint8_t, 256> configured{};
  configured[3] = 1;
  screens.Init(folder.path(), configured, kNow);
  // All four screens of cc 3 get three lines each: the not-found line, the init line and an empty
  // open line.
  for (int s = 0; s < 4; ++s) {
    const auto lines = Lines(3, static_cast<std::uint8_t>(s));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], Stamp(kNow) + kAttr2 + "Vyr4-Init");
    EXPECT_EQ(lines[2], "");
  }
  EXPECT_EQ(screens.list(4, 0), nullptr);
  screens.Save();
  EXPECT_FALSE(screens.changed(3));
  // Lines are saved with CRLF endings, and the file name carries the cc as three digits and the
  // screen number.
  EXPECT_EQ(folder.Read("FCCScreen_A_CC003-2.kvd"), Stamp(kNow) + "File not found -> new file\r\n" +
                                                        Stamp(kNow) + kAttr2 + "Vyr4-Init\r\n\r\n");
}

TEST_F(FccScreensTest, FailedSaveIsLoggedAndEndsThePass) {
  // Init on a folder that does not exist makes every save fail.
  screens.Init(folder.path() / "missing", {}, kNow);
  screens.Append(1, 0, 0, "a", kFrame, kNow);
  screens.Append(2, 0, 0, "a", kFrame, kNow);
  screens.Save();
  // One failure is logged once: cc 1 is cleared, cc 2 stays changed because the pass stops there.
  EXPECT_EQ(logged, std::vector<std::string>{"Write FCC-Display failed!"});
  EXPECT_FALSE(screens.changed(1));
  EXPECT_TRUE(screens.changed(2));
}

TEST_F(FccScreensTest, TrimKeeps1000LinesAndNamesTheScreen) {
  Prepare(9, 2, 1001, "L");
  Prepare(9, 3, 1000, "L");
  // Trim returns the screens it cut. 1001 lines lose the oldest, L0, and a screen with exactly
  // 1000 lines is left alone.
  EXPECT_EQ(screens.Trim(), std::vector<int>{2});
  EXPECT_EQ(Lines(9, 2).size(), 1000u);
  EXPECT_EQ(Lines(9, 2).front(), "L1");
  EXPECT_TRUE(screens.Trim().empty());
}

TEST_F(FccScreensTest, BatchesOf27RepeatFiveLinesScreenZeroFirst) {
  Prepare(5, 0, 1000, "L");
  Prepare(5, 1, 3, "S");
  screens.Subscribe(3, 5, FccScreens::kDefaultLines, kNow);
  const std::vector<std::string> batches = Drain(3);
  EXPECT_FALSE(screens.connection(3).pending);
  std::string first = "FCCdisp=0;Start=0;FCCtxt=";
  for (int i = 0; i < 27; ++i) first += "L" + std::to_string(i) + "\r";
  EXPECT_EQ(batches.front(), first + ";");
  // Batches after the first start 5 lines back: the second starts at 22, not 27, so it adds 22 new
  // lines.
  EXPECT_EQ(batches[1].substr(0, 30), "FCCdisp=0;Start=22;FCCtxt=L22\r");
  // Every line of screen 0 went, then screen 1 (its first batch shows all its lines).
  EXPECT_EQ(batches.back(), "FCCdisp=1;Start=0;FCCtxt=S0\rS1\rS2\r;");
  std::set<std::string> delivered;
  for (std::size_t i = 0; i + 1 < batches.size(); ++i) {
    std::string text = batches[i].substr(batches[i].find("FCCtxt=") + 7);
    for (std::size_t cr; (cr = text.find('\r')) != std::string::npos; text.erase(0, cr + 1)) {
      delivered.insert(text.substr(0, cr));
    }
  }
  EXPECT_EQ(delivered.size(), 1000u);
  // 27 lines, then (973 + 21) / 22 = 45 batches for the remaining 973 lines, then screen 1's
  // single batch: 47 in all.
  EXPECT_EQ(batches.size(), 1 + (1000 - 27 + 21) / 22 + 1u);
}

TEST_F(FccScreensTest, ScreensOfOtherCCsResendTheOwnLastLines) {
  Prepare(5, 0, 30, "L");
  Prepare(6, 0, 1, "M");
  screens.Subscribe(3, 5, 1000, kNow);
  Drain(3);
  // A change on cc 6 makes cc 5's subscriber get the last six of cc 5's 30 lines again, starting
  // at 24.
  screens.Append(6, 0, 0, "x", kFrame, kNow);
  EXPECT_EQ(Drain(3),
            std::vector<std::string>{"FCCdisp=0;Start=24;FCCtxt=L24\rL25\rL26\rL27\rL28\rL29\r;"});
}

TEST_F(FccScreensTest, BatchesFitOneFrameAndLongLinesClose) {
  Prepare(5, 0, 40, std::string(5000, 'z'));
  screens.Subscribe(1, 5, 1000, kNow);
  std::size_t lines = 0;
  for (const std::string& batch : Drain(1)) {
    EXPECT_LE(batch.size(), FccScreens::kMaxMessage);
    lines += std::count(batch.begin(), batch.end(), '\r');
  }
  // Overlapping batches repeat lines, so at least 40 line ends arrive.
  EXPECT_GE(lines, 40u);
  // One line longer than a frame is cut to fit.
  Prepare(6, 0, 1, std::string(70000, 'y'));
  screens.Subscribe(2, 6, 1, kNow);
  const auto batches = Drain(2);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].size(), FccScreens::kMaxMessage);
  // A cut line fills its batch: the line after it begins the next one.
  folder.Write(FccScreens::FileName(8, 0), std::string(70000, 'w') + "\r\nshort\r\n");
  screens.Append(8, 0, 0, "", kFrame, kNow);
  screens.Subscribe(3, 8, 2, kNow);
  const auto cut = Drain(3);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].size(), FccScreens::kMaxMessage);
  EXPECT_EQ(cut[1], "FCCdisp=0;Start=1;FCCtxt=short\r;");
  // An open line is closed at 4,096 bytes.
  screens.Append(7, 0, 0, std::string(5000, 'a'), kFrame, kNow);
  const auto appended = Lines(7, 0);
  ASSERT_EQ(appended.size(), 3u);
  EXPECT_EQ(appended[1].size(), FccScreens::kMaxOpenLine);
  // The closed line takes 4096 - 23 = 4073 of the 5000 bytes, and the other 927 begin a new line
  // with its own stamp and attribute 0.
  EXPECT_EQ(appended[2], Stamp(kFrame) + kAttr0 + std::string(5000 - (4096 - 23), 'a'));
}

TEST_F(FccScreensTest, RenewWithoutResendEndAndExpiry) {
  Prepare(5, 0, 10, "L");
  screens.Subscribe(4, 5, 1000, kNow);
  ASSERT_TRUE(screens.NextBatch(kNow).has_value());
  EXPECT_FALSE(screens.NextBatch(kNow).has_value());  // the pass went round
  while (screens.NextBatch(kNow)) {
  }
  // A count of 0 only moves the expiry to the command time plus kSubscriptionDays.
  screens.Subscribe(4, 5, 0, kNow + 0.002);  // renews, sends nothing again
  EXPECT_FALSE(screens.TakeBatch(4).has_value());
  EXPECT_EQ(screens.connection(4).expiry, kNow + 0.002 + FccScreens::kSubscriptionDays);
  screens.Subscribe(4, 5, 2, kNow + 0.002);  // two lines again
  EXPECT_TRUE(screens.TakeBatch(4).has_value());
  // 302.4 s after the last command the subscription ends.
  screens.Append(5, 0, 0, "x\n", kFrame, kNow);
  const double expiry = screens.connection(4).expiry;
  // At the expiry time nothing is sent and the connection's cc drops to 0. A later subscription
  // with cc 0 leaves it at 0.
  EXPECT_FALSE(screens.NextBatch(expiry).has_value());
  EXPECT_EQ(screens.connection(4).cc, 0);
  screens.Subscribe(4, 5, 1000, kNow);
  screens.Subscribe(4, 0, 1000, kNow);
  EXPECT_EQ(screens.connection(4).cc, 0);
}

TEST_F(FccScreensTest, NegativeLineCountHoldsBackTheNextLines) {
  Prepare(5, 0, 10, "L");
  // A count of -1 holds the next lines back: each appended line raises the count by one, and a
  // batch goes only once the count is above 0.
  screens.Subscribe(4, 5, -1, kNow);
  EXPECT_FALSE(screens.TakeBatch(4).has_value());
  screens.Append(5, 0, 0, "x\n", kFrame, kNow);  // brings the count to 0
  EXPECT_FALSE(screens.TakeBatch(4).has_value());
  screens.Append(5, 0, 0, "y\n", kFrame, kNow);
  EXPECT_TRUE(screens.TakeBatch(4).has_value());
}

TEST_F(FccScreensTest, TheLargestLineCountStillCountsNewLines) {
  Prepare(5, 0, 10, "L");
  screens.Subscribe(4, 5, std::numeric_limits<std::int32_t>::max(), kNow);
  screens.Append(5, 0, 0, "x\n", kFrame, kNow);
  // The count stays at its maximum instead of wrapping, and the batch still goes.
  EXPECT_EQ(screens.connection(4).counters[0], std::numeric_limits<std::int32_t>::max());
  EXPECT_TRUE(screens.TakeBatch(4).has_value());
}

}  // namespace
}  // namespace vyr4::vyrsrv
