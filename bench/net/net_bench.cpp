// Figures of the socket layer on loopback, one loop for both ends: bulk bytes through one
// connection, and small frames from many clients into one server. Asserts nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/loop/event_loop.h"
#include "platform/net/open_file_limit.h"
#include "platform/net/tcp_client.h"
#include "platform/net/tcp_server.h"

namespace {

using vyr4::plat::EventLoop;
using vyr4::plat::TcpClient;
using vyr4::plat::TcpServer;

struct Bench {
  explicit Bench(int clients) {
    vyr4::plat::raiseOpenFileLimit(8192);
    vyr4::plat::TcpServerHandlers handlers;
    handlers.onDataIn = [this](int, std::string_view bytes) { received += bytes.size(); };
    server.setHandlers(handlers);
    server.listen(0, "127.0.0.1");
    for (int i = 0; i < clients; ++i) {
      links.push_back(std::make_unique<TcpClient>(loop));
      links.back()->connect("127.0.0.1", server.localPort());
    }
    while (server.connectionCount() < clients) loop.runFor(std::chrono::milliseconds(1));
  }
  // Sends `bytes` on every client (whatever the system takes, the rest on ready-to-send) and
  // runs the loop until the server has them all, or for at most 10 s (the rest counts lost).
  void round(const std::string& bytes) {
    std::size_t expected = received + bytes.size() * links.size();
    std::vector<std::size_t> sent(links.size(), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (received < expected) {
      if (std::chrono::steady_clock::now() > end) {
        lost += expected - received;
        received = expected;
        return;
      }
      for (std::size_t i = 0; i < links.size(); ++i)
        if (sent[i] < bytes.size())
          sent[i] += links[i]->send(std::string_view(bytes).substr(sent[i]));
      loop.poll();
    }
  }

  EventLoop loop;
  TcpServer server{loop};
  std::vector<std::unique_ptr<TcpClient>> links;
  std::size_t received = 0;
  std::size_t lost = 0;  // bytes sent that the server did not receive
};

void BM_BulkOneConnection(benchmark::State& state) {
  Bench bench(1);
  std::string block(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) bench.round(block);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
  state.counters["bytes_lost"] = static_cast<double>(bench.lost);
}
BENCHMARK(BM_BulkOneConnection)->Arg(64 * 1024)->Arg(1024 * 1024)->UseRealTime();

void BM_SmallFramesManyClients(benchmark::State& state) {
  Bench bench(static_cast<int>(state.range(0)));
  std::string frame(64, 'f');
  for (auto _ : state) bench.round(frame);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * bench.links.size()));
  state.counters["frames_lost"] = static_cast<double>(bench.lost / frame.size());
}
BENCHMARK(BM_SmallFramesManyClients)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
