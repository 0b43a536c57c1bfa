// One client flooding a service with frames that each ask for a log line or an answer: another
// client's requests are answered while the flood goes on, and the logs grow by a few lines a
// second, not per frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hub_peers.h"
#include "server_process.h"

namespace vyr4::test {
namespace {

using namespace std::chrono_literals;

std::uintmax_t LogBytes(const std::filesystem::path& folder) {
  std::uintmax_t total = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    total += entry.file_size(error);
  return total;
}

std::string Hex2(int value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(value >> 4) & 15], kDigits[value & 15]};
}

// The hub's "frames dropped" lines in `log` that name neither a connection in `floods` nor a
// host of a kind in `floodedKinds`.
std::string DropsBeyond(const std::string& log, const std::set<int>& floods,
                        const std::set<int>& floodedKinds) {
  static constexpr std::string_view kDrop = "frames dropped";
  std::string beyond;
  for (std::size_t at = log.find(kDrop); at != std::string::npos; at = log.find(kDrop, at + 1)) {
    const std::size_t begin = log.rfind('\n', at) + 1;
    const std::string line = log.substr(begin, log.find('\n', at) - begin);
    int connection = -1;
    int type = -1;
    const std::size_t named = line.find("ConID: ");
    if (named != std::string::npos)
      (void)std::sscanf(line.c_str() + named, "ConID: %d/Cltyp: %d", &connection, &type);
    const bool floodedHost = (type & kHostBit) != 0 && floodedKinds.contains(type & ~kHostBit);
    if (!floods.contains(connection) && !floodedHost) beyond += line + "\n";
  }
  return beyond;
}

// True when `log` says from `from` on that the hub drops frames towards the host of `kind`.
bool HostDropped(const std::string& log, std::size_t from, int kind) {
  const std::string since = log.substr(std::min(from, log.size()));
  return DropsBeyond(since, {}, {kind}) != DropsBeyond(since, {}, {});
}

// What another connection asks of the flooded service meanwhile, and the answer it waits for.
struct Request {
  std::uint8_t kind;
  std::uint8_t type;
  const char* text;
  const char* answer;  // the answer's head
  std::uint8_t answerType;
};

const Request kProbeLogin{28, hubmsg::kLogin, "ClID=00000000000000AB;login=Probe;pwd=1;", "",
                          hubmsg::kLogin};
// The list of configured controllers (the key ':' on CC 0).
const Request kCcList{3, hubmsg::kText, "ProgKey-003A", "ProgCCNr", hubmsg::kText};
const Request kPopupIndex{1, hubmsg::kText, "ClID=00000000000000AB;getpopupIDidx;",
                          "popupIDidx=", hubmsg::kText};

struct Flood {
  const char* name;
  std::uint8_t kind;     // the flooding client's kind
  std::uint8_t type;     // the frames' message type
  std::uint8_t service;  // the kind of the host that serves them
  // The n-th frame's text.
  std::string (*text)(long n);
  long perSecond = 5'000;  // 0: as fast as the hub takes them
  const Request* probe = &kProbeLogin;
};

std::string NobodysLogin(long) {
  return "ClID=00000000000000F1;login=Nobody;pwd=1234;";
}

const Flood kFloods[] = {
    {"login", 28, hubmsg::kLogin, 20, NobodysLogin},
    {"refused record", 20, hubmsg::kText, 20,
     [](long) { return std::string("cmd=user;usernr=99999;active=2;name=Flood;"); }},
    {"activity line", 28, hubmsg::kLogin, 20,
     [](long n) {
       return "ClID=00000000000000F1;activity=Flood;App=ScanApp;n=" + std::to_string(n) + ";";
     }},
    // Every controller's key ring in turn, so keys keep being queued.
    {"key press", 3, hubmsg::kText, 3,
     [](long n) { return "ProgKey-" + Hex2(static_cast<int>(n % 254 + 1)) + "05"; }},
    // Tens of thousands a second: more than the user service works off, so the hub holds the
    // flooder back and the frames queued towards the service decide the other logins' wait.
    {"login at full speed", 28, hubmsg::kLogin, 20, NobodysLogin, 0},
    // Every controller's key queue would be full and another terminal's key wait for its turn
    // behind one of each; past what an operator types the flood's keys are dropped.
    {"key press at full speed", 3, hubmsg::kText, 3,
     [](long n) { return "ProgKey-" + Hex2(static_cast<int>(n % 254 + 1)) + "05"; }, 0, &kCcList},
    {"popup index request at full speed", 1, hubmsg::kText, 1,
     [](long) { return std::string("ClID=00000000000000F1;getpopupIDidx;"); }, 0, &kPopupIndex},
};

// Sends the flood's frames from its own connection at the flood's rate (a line per frame at
// 5,000 a second used to fill the logs by megabytes and hold up the other logins) and reads
// what comes back as a client does, keeping the last login answer.
class Flooder {
 public:
  // How far the flood has come: frames sent, and how often the socket was found full.
  struct Progress {
    long sent = 0;
    long heldBack = 0;
  };

  // Connects and identifies; the flood begins with Start. At full speed its socket holds
  // little, so what waits of the flood waits in the hub, and the flooder soon finds it full.
  Flooder(int port, const Flood& flood) : flood_(flood) {
    opened_ = client_.Open(port, flood.kind) &&
              (flood.perSecond != 0 || client_.LimitSendBuffer(64 * 1024));
  }
  ~Flooder() {
    stop_ = true;
    Stop();
    if (reader_.joinable()) reader_.join();
  }
  bool opened() const { return opened_; }
  int number() const { return client_.number(); }
  long sent() const { return sent_; }
  Progress progress() const { return {sent_, heldBack_}; }
  // The flood has gone on since `since`: `frames` more sent and, at full speed when
  // `heldBack`, the socket found full again: the hub holds frames of the flood back.
  bool PressedOn(const Progress& since, long frames, bool heldBack) const {
    return sent_ >= since.sent + frames &&
           (!heldBack || flood_.perSecond != 0 || heldBack_ > since.heldBack);
  }

  void Start() {
    if (!opened_) return;
    sender_ = std::thread([this] { flood_.perSecond == 0 ? RunFull() : Run(flood_.perSecond); });
    reader_ = std::thread([this] { Drain(); });
  }
  // Stops sending (the answers are still read).
  void Stop() {
    stopSending_ = true;
    if (sender_.joinable()) sender_.join();
  }
  // After Stop: one more frame.
  bool Send(const std::string& text, std::uint8_t type) { return client_.Send(text, type); }
  std::string lastAnswer() const {
    std::lock_guard lock(mutex_);
    return lastAnswer_;
  }

 private:
  void Run(long perSecond) {
    const long perTick = perSecond / 100;
    auto next = std::chrono::steady_clock::now();
    for (long n = 0; !stopSending_;) {
      for (long end = n + perTick; n < end; ++n) {
        if (!client_.Send(flood_.text(n), flood_.type)) return;
      }
      sent_ = n;
      next += 10ms;
      std::this_thread::sleep_until(next);
    }
  }
  // Batches of frames, each written as soon as the socket takes the one before.
  void RunFull() {
    constexpr long kBatch = 64;
    std::string batch;
    for (long n = 0; !stopSending_; n += kBatch) {
      batch.clear();
      for (long i = n; i < n + kBatch; ++i)
        batch += hub_frame(HubSender{flood_.kind, false, 0}, flood_.type, flood_.text(i));
      if (!SendWhole(batch)) return;
      sent_ = n + kBatch;
    }
  }
  // Writes `bytes` whole (a frame is never cut, so the flooder's last login still parses),
  // counting each time the socket was full.
  bool SendWhole(std::string_view bytes) {
    while (!bytes.empty()) {
      const long taken = client_.SendSome(bytes);
      if (taken < 0) return false;
      if (taken == 0) {
        ++heldBack_;
        while (!client_.WaitWritable(100ms)) {
          if (stop_) return false;
        }
      }
      bytes.remove_prefix(static_cast<std::size_t>(taken));
    }
    return true;
  }
  void Drain() {
    while (!stop_) {
      std::optional<std::string> answer = client_.NextText("", 100ms, hubmsg::kLogin);
      // Operator clients are also sent every alert level: not an answer.
      if (answer && answer->rfind("AlertLevelBroadCast=", 0) != 0) {
        std::lock_guard lock(mutex_);
        lastAnswer_ = std::move(*answer);
      }
    }
  }

  const Flood& flood_;
  Client client_;
  bool opened_ = false;
  std::atomic<bool> stopSending_{false};
  std::atomic<bool> stop_{false};
  std::atomic<long> sent_{0};
  std::atomic<long> heldBack_{0};
  std::thread sender_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string lastAnswer_;
};

// Requests of another connection to the flooded service are answered while the flood goes on:
// the flooder gets more frames out before every probe and after every answer, and at full speed
// finds its socket full before the first probe and again after the last answer, so the hub
// holds frames of the flood towards the service all the while. The flooder stops only once
// every probe is answered: a hub or service that served the flooder first would leave a probe
// unanswered until the deadline, which only a hang reaches (nothing here is measured in time).
// The logs grow by a bounded amount, and the flooder loses nothing: a login it sends after its
// flood is answered last.
TEST(ServiceFloods, AnotherClientIsAnsweredAndTheLogsStaySmall) {
  constexpr int kProbes = 10;
  constexpr long kFramesBetweenProbes = 1000;
  constexpr std::uintmax_t kMaxLogGrowth = 64 * 1024;  // per flood; was megabytes

  ServerProcess server{false};
  std::filesystem::create_directories(server.customerFolder());
  std::ofstream(server.customerFolder() / "vyr4xuserdat.kvd", std::ios::binary)
      << "[user_0004]\r\nactive=2\r\nname=Scan\r\npasswort=0x00C0FFEE\r\nprofil_id00=4\r\n"
         "[userprofil_0004]\r\nactive=2\r\nprofilname=Scanning\r\nallws=1\r\n";
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(server.waitForCustomerSelected(kHangDeadline)) << server.output();
  const std::filesystem::path logs = server.dataFolder() / "Kelvo-Logfiles";
  const auto ask = [](Client& client, const Request& request, std::chrono::milliseconds within) {
    return client.Send(request.text, request.type) &&
           client.NextText(request.answer, within, request.answerType).has_value();
  };

  std::vector<std::unique_ptr<Flooder>> flooders;
  std::deque<Client> probeClients;
  std::set<int> floods;        // the flooders' connections
  std::set<int> floodedKinds;  // the kinds of the hosts the floods fill
  for (const Flood& flood : kFloods) {
    SCOPED_TRACE(flood.name);
    const Request& request = *flood.probe;
    {  // The service answers once it has its link and its data.
      Client first;
      ASSERT_TRUE(first.Open(server.hubPort(), request.kind));
      ASSERT_TRUE(waitFor([&] { return ask(first, request, 1s); }, kHangDeadline))
          << server.output();
    }
    const std::uintmax_t before = LogBytes(logs);
    // The flooder connects first: the hub must not serve its lower number before the probe's.
    // Flooders and probes stay connected to the end, so each keeps its number for the check of
    // the drop lines.
    Flooder& flooder = *flooders.emplace_back(std::make_unique<Flooder>(server.hubPort(), flood));
    ASSERT_TRUE(flooder.opened());
    floods.insert(flooder.number());
    floodedKinds.insert(flood.service);
    Client& probe = probeClients.emplace_back();
    ASSERT_TRUE(probe.Open(server.hubPort(), request.kind));
    const std::size_t logFrom = server.log("Kelvo4_Ovano").size();
    flooder.Start();
    Flooder::Progress mark;
    const auto pressedOn = [&](bool heldBack) {
      return waitFor([&] { return flooder.PressedOn(mark, kFramesBetweenProbes, heldBack); },
                     kHangDeadline);
    };
    // Set when the hub drops frames towards the flooded service: its thread stalled past the
    // hub's second (a loaded machine), the probe's request may be among them, and while the
    // flood goes on that service's ring need not drain. The flood then stops, and the service
    // must answer the probe again.
    bool serviceStalled = false;
    for (int probes = 0; probes < kProbes && !serviceStalled; ++probes) {
      ASSERT_TRUE(pressedOn(probes == 0))
          << "the flood stopped after " << flooder.sent() << " frames, before probe " << probes;
      ASSERT_TRUE(probe.Send(request.text, request.type));
      ASSERT_TRUE(waitFor(
          [&] {
            if (probe.NextText(request.answer, 1s, request.answerType)) return true;
            serviceStalled = HostDropped(server.log("Kelvo4_Ovano"), logFrom, flood.service);
            return serviceStalled;
          },
          kHangDeadline))
          << "probe " << probes << " unanswered while " << flooder.sent() << " flood frames went";
      mark = flooder.progress();
    }
    if (!serviceStalled) {
      ASSERT_TRUE(pressedOn(true)) << "the flood stopped after " << flooder.sent() << " frames";
    }
    flooder.Stop();
    if (serviceStalled) {
      ASSERT_TRUE(waitFor([&] { return ask(probe, request, 1s); }, kHangDeadline));
    }
    EXPECT_GT(flooder.sent(), 1000);
    ASSERT_TRUE(flooder.Send("ClID=00000000000000F1;login=Scan;pwd=00C0FFEE;", hubmsg::kLogin));
    EXPECT_TRUE(
        waitFor([&] { return flooder.lastAnswer().find("name=Scanning;") != std::string::npos; },
                kHangDeadline))
        << flooder.lastAnswer();
    const std::uintmax_t grown = LogBytes(logs) - before;
    EXPECT_LT(grown, kMaxLogGrowth) << flooder.sent() << " flood frames";
  }
  EXPECT_NE(server.log("UserActivityLog").find("Repeated lines left out: "), std::string::npos);
  EXPECT_NE(server.log("Kelvo4_Ovano").find("x \"Change;ProgSrv\" from con="), std::string::npos);
  // The hub drops frames for a reader that has not made room for a second. The floods keep
  // the flooders' rings and their services' full; on a loaded machine such a reader may stall
  // that long, and what it loses is seen above (every probe and the last login answered). The
  // probes ask one thing at a time and read its answer, so their rings never fill: a drop for
  // them, or for any other connection, is the hub's fault.
  EXPECT_EQ(DropsBeyond(server.log("Kelvo4_Ovano"), floods, floodedKinds), "");
  EXPECT_TRUE(server.terminate(kHangDeadline)) << server.output();
}

}  // namespace
}  // namespace vyr4::test
