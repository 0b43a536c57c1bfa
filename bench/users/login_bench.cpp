// Login benchmark: the user service with 1024 users and 1024 profiles and a real hub in this
// process, on 127.0.0.1 (run it in a network namespace of its own, as scripts/bench does).
// Prints figures, asserts nothing:
//   FindUser + CalcLoginProfile per second in process;
//   the round trip of one login on an idle service, p50/p99;
//   logins answered per second with 100 clients, each sending its next login when its answer
//   arrived;
//   card answers and logins beside a management client that loads all users again and again
//   and reads its socket in pulses, and beside 200 clients that ask for all users and never
//   read (p50/p95/max: none should wait for those clients' reading).
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "lib/text/convert.h"
#include "platform/net/open_file_limit.h"
#include "server/services/users/login_profile.h"
#include "server/services/users/user_service.h"
#include "tests/fixtures/fake_forwarders.h"
#include "tests/fixtures/hub_test_client.h"
#include "tests/fixtures/test_hub.h"
#include "tests/server/services/users/users_test_util.h"

namespace {

using namespace vyr4;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr std::uint64_t kWorkstation = 0x0000000012345678ull;

// 1023 users (1..1023), each with two of the 1023 profiles; every profile lists the workstation.
std::string UserFile() {
  std::string text;
  for (int n = 1; n < 1024; ++n) {
    text += "[userprofil_" + std::string(4 - std::to_string(n).size(), '0') + std::to_string(n) +
            "]\r\nactive=2\r\nprofilname=P" + std::to_string(n) +
            "\r\nautologoff=" + std::to_string(n % 30) + "\r\nopen_devstate=" + std::to_string(n) +
            "\r\nwsid05=0x0000000012345678\r\n";
    text += "[user_" + std::string(4 - std::to_string(n).size(), '0') + std::to_string(n) +
            "]\r\nactive=2\r\nname=user" + std::to_string(n) + "\r\npasswort=0x" +
            std::to_string(1000 + n) + "\r\nprofil_id00=" + std::to_string(n) +
            "\r\nprofil_id01=" + std::to_string(1 + (n * 7) % 1023) + "\r\n" +
            (n == 1 ? "rfid=0000001234\r\naccgroup00=3\r\naccgroup01=255\r\n" : "");
  }
  return text;
}

void PrintSpread(const char* what, std::vector<double> ms, std::size_t asked) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) {
    std::printf("%s: none of %zu answered\n", what, asked);
    return;
  }
  std::printf("%s: p50 %.2f ms, p95 %.2f ms, max %.2f ms, %zu of %zu lost\n", what,
              ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back(), asked - ms.size(), asked);
}

std::string Login(int user) {
  return "ClID=0000000012345678;login=user" + std::to_string(user) +
         ";pwd=" + std::to_string(1000 + user) + ";";
}

double Seconds(Steady::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Card answers and logins for 4 s while `beside` goes on, then `stop`; their spreads.
template <class Stop>
void CardsAndLoginsBeside(test::TestHub& hub, const char* beside, Stop&& stop) {
  const int peer = hubtest::ConnectLoopback(hub.canPort());
  hubtest::HubTestClient login(hub.port(), 28, false);
  login.Identify();
  login.Next(20ms);
  const std::string read = test::CardReadBytes(5);
  std::vector<double> cards, logins;
  std::size_t reads = 0, asked = 0;
  for (const auto start = Steady::now(); Steady::now() - start < 4s;) {
    auto sentAt = Steady::now();
    ++reads;
    if (::send(peer, read.data(), read.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(read.size())) {
      std::string got;
      char buffer[256];
      while (Steady::now() - sentAt < 2s &&
             (got.size() < 2 || got.size() < static_cast<std::uint8_t>(got[0]))) {
        const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);  // 50 ms receive time-out
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      }
      if (got.size() >= 2 && got.size() >= static_cast<std::uint8_t>(got[0]))
        cards.push_back(Seconds(Steady::now() - sentAt) * 1e3);
    }
    sentAt = Steady::now();
    ++asked;
    login.SendFrame(hubmsg::kLogin, Login(1 + static_cast<int>(asked) % 1023));
    if (login.NextData(2s)) logins.push_back(Seconds(Steady::now() - sentAt) * 1e3);
    std::this_thread::sleep_for(20ms);
  }
  stop();
  ::close(peer);
  PrintSpread((std::string("card answers beside ") + beside).c_str(), cards, reads);
  PrintSpread("logins beside it", logins, asked);
}

}  // namespace

int main() {
  plat::raiseOpenFileLimit(4096);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vyr4_login_bench";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "vyr4xuserdat.kvd", std::ios::binary) << UserFile();

  users::UserStore& store = *new users::UserStore();
  users::LoadUserData(store, folder / "vyr4xuserdat.kvd");
  {
    const auto start = Steady::now();
    int count = 0, notFound = 0;
    std::uint64_t sink = 0;
    while (Steady::now() - start < 1s) {
      for (int n = 1; n < 1024; n += 7) {
        const int user =
            users::FindUser(store, "user" + std::to_string(n), hextoint(std::to_string(1000 + n)));
        if (user < 0) ++notFound;  // every user asked for is in the file
        sink += users::CalcLoginProfile(store, user < 0 ? n : user, kWorkstation).autologoff;
        ++count;
      }
    }
    std::printf("FindUser + CalcLoginProfile: %.0f per second, %d of %d users not found (%llu)\n",
                count / Seconds(Steady::now() - start), notFound, count,
                static_cast<unsigned long long>(sink % 10));
  }

  test::TestHub hub{systemClock()};
  test::FakeForwarders forwarders;
  HubServiceDeps deps;
  const int port = hub.port();
  const std::string dir = folder.string() + "/";
  deps.settings = [port, dir] {
    OvanoProperties p;
    p.vyr4port = port;
    p.CustomerDir = std::u16string(dir.begin(), dir.end());
    return p;
  };
  std::atomic<bool> identified{false};
  deps.log = [&identified](const std::u16string& line) {
    if (line == u"User_Srv Connection Available") identified = true;
  };
  TVyr4OvanoUserSrv service(forwarders, deps,
                            TVyr4OvanoUserSrv::Options{{}, {}, [](const std::string&) {}});
  service.Init();
  service.Start();
  hubtest::WaitFor([&] { return identified.load(); }, 10s);

  {
    hubtest::HubTestClient client(hub.port(), 28, false);
    client.Identify();
    client.Next(100ms);
    std::vector<double> trips;
    for (int i = 0; i < 300; ++i) {
      const auto start = Steady::now();
      client.SendFrame(hubmsg::kLogin, Login(1 + i % 1023));
      if (!client.NextData(2s)) break;
      trips.push_back(Seconds(Steady::now() - start) * 1e3);
    }
    std::sort(trips.begin(), trips.end());
    if (!trips.empty())
      std::printf("idle login round trip: p50 %.2f ms, p99 %.2f ms (%zu logins), %zu of 300 lost\n",
                  trips[trips.size() / 2], trips[trips.size() * 99 / 100], trips.size(),
                  300 - trips.size());
  }

  std::vector<std::unique_ptr<hubtest::HubTestClient>> clients;
  for (int i = 0; i < 100; ++i) {
    clients.push_back(std::make_unique<hubtest::HubTestClient>(hub.port(), 28, false));
    clients.back()->Identify();
    clients.back()->Next(20ms);
  }
  std::atomic<long> answered{0}, sent{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  const auto start = Steady::now();
  for (int i = 0; i < 100; ++i) {
    threads.emplace_back([&, i] {
      int n = i;
      while (!stop.load()) {
        clients[static_cast<std::size_t>(i)]->SendFrame(hubmsg::kLogin, Login(1 + n++ % 1023));
        ++sent;
        if (!clients[static_cast<std::size_t>(i)]->NextData(2s)) return;
        ++answered;
      }
    });
  }
  std::this_thread::sleep_for(3s);
  stop = true;
  for (auto& t : threads) t.join();
  std::printf("logins answered with 100 clients: %.0f per second, %ld of %ld lost\n",
              answered.load() / Seconds(Steady::now() - start), sent.load() - answered.load(),
              sent.load());
  clients.clear();

  {
    // The pulse reader: asks for everything, then reads what has come every 700 ms and asks
    // again whenever its socket was empty.
    hubtest::HubTestClient pulse(hub.port(), 20, false);
    pulse.Identify();
    pulse.LimitReceiveBuffer(32 * 1024);
    std::atomic<bool> done{false};
    std::atomic<long> records{0};
    std::thread reader([&] {
      pulse.SendFrame(hubmsg::kText, "cmd=load;what=all;");
      while (!done.load()) {
        std::this_thread::sleep_for(700ms);
        long got = 0;
        while (pulse.NextData(1ms)) ++got;
        records += got;
        if (got == 0) pulse.SendFrame(hubmsg::kText, "cmd=load;what=all;");
      }
    });
    std::this_thread::sleep_for(300ms);  // the load is under way
    CardsAndLoginsBeside(hub, "a client loading all users in pulses", [&] {
      done = true;
      reader.join();
    });
    std::printf("records the pulse reader took: %ld\n", records.load());
  }

  {
    // Clients that ask for all users again and again and never read: the service's answers
    // fill their sockets, their queues in the hub and the budget of all queues, and the hub
    // drops what finds no room for each of them alone.
    constexpr int kSilent = 200;
    std::vector<std::unique_ptr<hubtest::HubTestClient>> silent;
    for (int i = 0; i < kSilent; ++i) {
      auto client = std::make_unique<hubtest::HubTestClient>(hub.port(), 20, false);
      client->Identify();
      client->LimitReceiveBuffer(4096);
      for (int k = 0; k < 16; ++k) client->SendFrame(hubmsg::kText, "cmd=load;what=all;");
      silent.push_back(std::move(client));
    }
    const auto held = [&] {
      std::size_t bytes = 0;
      for (const auto& c : silent) bytes += hub.transmitBacklog(c->number);
      return static_cast<double>(bytes) / (1 << 20);
    };
    const auto start = Steady::now();
    while (Steady::now() - start < 30s && held() < 60) std::this_thread::sleep_for(100ms);
    std::printf("200 clients that never read: %.1f MiB waiting for them in the hub after %.1f s\n",
                held(), Seconds(Steady::now() - start));
    CardsAndLoginsBeside(hub, "200 clients that ask for all users and never read", [] {});
    std::printf("waiting for them then: %.1f MiB\n", held());
  }
  std::filesystem::remove_all(folder);
  return 0;
}
