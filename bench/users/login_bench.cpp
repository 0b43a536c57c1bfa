// Login benchmark: the user service with 1024 users and 1024 profiles and a real hub in this
// process, on 127.0.0.1 (run it in a network namespace of its own, as scripts/bench does).
// Prints figures, asserts nothing:
//   FindUser + CalcLoginProfile per second in process;
//   the round trip of one login on an idle service, p50/p99;
//   logins answered per second with 100 clients, each sending its next login when its answer
//   arrived.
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
            "\r\nprofil_id01=" + std::to_string(1 + (n * 7) % 1023) + "\r\n";
  }
  return text;
}

std::string Login(int user) {
  return "ClID=0000000012345678;login=user" + std::to_string(user) +
         ";pwd=" + std::to_string(1000 + user) + ";";
}

double Seconds(Steady::duration d) {
  return std::chrono::duration<double>(d).count();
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
  std::filesystem::remove_all(folder);
  return 0;
}
