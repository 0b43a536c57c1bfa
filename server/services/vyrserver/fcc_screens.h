// FccScreens: the mirrored FCC screens of every CC (up to four screens, each a list of text
// lines, the last one the line being written) with their files
// "FCCScreen_A_CC<ccc>-<s>.kvd" in the customer folder, and per hub connection the FCC
// subscription (CC, expiry, pending flag, four line counters) that decides which lines the
// connection is sent next.
//
// A line is the time of its first text ("YYYY-MM-DD HH:MM:SS"), " - ", then one segment per
// frame: the attribute character (attribute byte + 17) and the frame's text. Lines stay 8-bit
// text from the frame to the file and to the clients. An open line that reaches 4,096 bytes is
// closed as if a line feed had come.
// Thread: its owner's (the service thread under the service's lock).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyr4::vyrsrv {

class FccScreens {
 public:
  static constexpr int kScreens = 4;
  static constexpr int kCCs = 256;
  static constexpr int kConnections = 1000;
  static constexpr std::size_t kMaxLines = 1000;
  static constexpr std::size_t kMaxOpenLine = 4096;
  // Far above a trimmed screen file (1,000 lines of at most 4 KiB), so that lines gathered
  // between two trims still load; a larger file is kept aside and not read.
  static constexpr std::uintmax_t kMaxFileSize = 16 << 20;
  static constexpr int kLinesPerBatch = 27;
  static constexpr int kRepeatedLines = 5;
  static constexpr std::int32_t kDefaultLines = 1000;
  static constexpr double kSubscriptionDays = 0.0035;
  // The longest message a batch may make (the hub frame's payload limit).
  static constexpr std::size_t kMaxMessage = 65535;

  using Lines = std::deque<std::string>;
  using Log = std::function<void(const std::string&)>;
  explicit FccScreens(Log log) : log_(std::move(log)) {}

  static std::string FileName(int cc, int screen);

  // Init: the customer folder of the files; every subscription and changed mark cleared; a
  // "Vyr4-Init" line (attribute 2) on each screen of every configured CC.
  void Init(const std::filesystem::path& folder, const std::array<std::uint8_t, 256>& configured,
            double now);
  // Text of one 0xA8 frame: CC, screen (4 or more: ignored), attribute byte, text bytes (zero
  // bytes already left out), the frame's time.
  void Append(std::uint8_t cc, std::uint8_t screen, std::uint8_t attribute, std::string_view text,
              double frameTime, double now);
  // Lists of more than 1000 lines lose their first lines; the screen numbers of the lists
  // that lost lines, one entry per list.
  std::vector<int> Trim();
  // Writes the screens of every changed CC; a failed write is logged and ends the pass.
  void Save();

  // "fccscreen" of a connection: CC 0 ends the subscription.
  void Subscribe(int connection, std::uint8_t cc, std::int32_t lines, double now);
  // The FCC pass: the next connection after the cursor with lines to send, as (connection,
  // message). Nothing when the cursor went round to connection 0.
  std::optional<std::pair<int, std::string>> NextBatch(double now);
  // One batch of a connection (lines count as delivered); nothing (pending cleared) when no
  // screen has lines left for it.
  std::optional<std::string> TakeBatch(int connection);
  // Connections with a subscription (to any CC).
  std::vector<int> Subscribers() const;
  // The send machine starts: every connection's FCC state cleared.
  void ClearConnections();
  // A connection that has ended: its subscription and line counters go.
  void Forget(int connection);

  const Lines* list(int cc, int screen) const { return lists_[cc][screen].get(); }
  bool changed(int cc) const { return changed_[cc]; }
  struct Connection {
    std::uint8_t cc = 0;
    double expiry = 0;
    bool pending = false;
    std::array<std::int32_t, kScreens> counters{};
  };
  const Connection& connection(int c) const { return connections_[c]; }

 private:
  Lines& Open(std::uint8_t cc, std::uint8_t screen, double now);
  void AddToLine(Lines& lines, std::string& open, std::string& segment, char attribute) const;

  Log log_;
  std::filesystem::path folder_;
  std::array<std::array<std::unique_ptr<Lines>, kScreens>, kCCs> lists_;
  std::bitset<kCCs> changed_;
  std::array<Connection, kConnections> connections_{};
  int cursor_ = 0;
};

}  // namespace vyr4::vyrsrv
