// The central server as a process ended while transports are under way: by SIGKILL and by
// SIGTERM. The test records the controllers' frames in the customer's hourly recording as the
// gateway does; the server's scanners turn them into the transport history. After each start
// the transports that were under way get their arrivals and ends, each transport has one record,
// and no record keeps the active bit.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "lib/can/can_frame.h"
#include "lib/can/recording_format.h"
#include "lib/history/vyr4x_fahrt_db.h"
#include "lib/time/clock.h"
#include "server_process.h"
#include "tests/fixtures/history_records.h"

namespace vyr4::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint16_t kAddress = 0x0301;  // zone 3

// Appends controller frames, received now, to the customer's recording of the hour.
class Recording {
 public:
  explicit Recording(fs::path customer) : folder_(std::move(customer) / "CAN-Data") {
    fs::create_directories(folder_);
  }
  void frame(std::uint16_t length, std::uint8_t command, const std::vector<std::uint8_t>& data,
             std::uint8_t b16 = 0, std::uint8_t flags = 0) {
    auto f = std::make_unique<canmsg40_stuct>();
    f->setLength(length);
    f->setRxtime(systemClock().now());
    f->setFlags(flags);
    f->setAddr1(kAddress);
    f->setCommand(command);
    f->b[16] = b16;
    for (std::size_t i = 0; i < data.size(); ++i) f->b[26 + i] = data[i];
    f->setController(7);
    f->setChecksum(calccanchecksum(*f));
    std::string bytes;
    appendRecords(*f, bytes);
    std::ofstream(folder_ / candbname(f->rxtime()), std::ios::binary | std::ios::app) << bytes;
  }
  // A transport's block (its start), its arrival and its end.
  void block(std::uint32_t tan) {
    std::vector<std::uint8_t> data(60, 0);
    data[0] = '1';
    put(data, 1, tan);
    data[8] = 4;                                   // device (byte 34)
    for (int i = 11; i < 15; ++i) data[i] = 0xFF;  // no carrier (bytes 37 to 40)
    data[50] = kAddress >> 8;                      // zone (byte 76)
    data[51] = 2;                                  // block kind (byte 77)
    frame(100, 201, data, 1, 0x02);
  }
  void arrival(std::uint32_t tan) {
    std::vector<std::uint8_t> data(4);
    put(data, 0, tan);
    frame(30, 165, data, 1);
  }
  void end(std::uint32_t tan) {
    std::vector<std::uint8_t> data(5);
    put(data, 1, tan);
    frame(31, 151, data);
  }

 private:
  static void put(std::vector<std::uint8_t>& data, std::size_t at, std::uint32_t tan) {
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<std::uint8_t>(tan >> (24 - 8 * i));
  }
  fs::path folder_;
};

std::multimap<std::uint32_t, xtransport40> records(const fs::path& customer) {
  return HistoryByTan(customer.string());
}

// Whether every TAN has a record whose flags hold `flags`.
bool recorded(const fs::path& customer, const std::vector<std::uint32_t>& tans,
              std::uint16_t flags) {
  const auto byTan = records(customer);
  for (std::uint32_t tan : tans) {
    const auto found = byTan.find(tan);
    if (found == byTan.end() || (found->second.flags & flags) != flags) return false;
  }
  return true;
}

std::vector<std::uint32_t> tans(std::uint32_t first, std::uint32_t count) {
  std::vector<std::uint32_t> v;
  for (std::uint32_t i = 0; i < count; ++i) v.push_back(first + i);
  return v;
}

TEST(HistoryAcrossRestarts, TransportsUnderWayGetTheirArrivalsAndEnds) {
  ServerProcess server(false);
  const fs::path customer = server.customerFolder();
  Recording recording(customer);
  recording.frame(30, 81, {});  // no transport's
  const std::vector<std::uint32_t> first = tans(0x01000001, 20);
  const std::vector<std::uint32_t> second = tans(0x01000101, 20);
  const std::vector<std::uint32_t> arrivedFirst(first.begin(), first.begin() + 10);
  const std::vector<std::uint32_t> arrivedSecond(second.begin(), second.begin() + 10);

  // Started, half of them arrived: killed.
  for (std::uint32_t tan : first) recording.block(tan);
  for (std::uint32_t tan : arrivedFirst) recording.arrival(tan);
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(waitFor(
      [&] {
        return recorded(customer, first, 0) && recorded(customer, arrivedFirst, trflag::kArrived);
      },
      kHangDeadline))
      << server.output();
  ::kill(server.pid(), SIGKILL);
  ASSERT_EQ(server.exitStatus(kHangDeadline), 128 + SIGKILL);

  // The rest arrive and all end while the server is down; more start: ended by SIGTERM.
  for (std::size_t i = 10; i < first.size(); ++i) recording.arrival(first[i]);
  for (std::uint32_t tan : first) recording.end(tan);
  for (std::uint32_t tan : second) recording.block(tan);
  for (std::uint32_t tan : arrivedSecond) recording.arrival(tan);
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(waitFor(
      [&] {
        return recorded(customer, first, trflag::kClosed) &&
               recorded(customer, arrivedSecond, trflag::kArrived) && recorded(customer, second, 0);
      },
      kHangDeadline))
      << server.output();
  ASSERT_TRUE(server.terminate(kHangDeadline)) << server.output();

  for (std::size_t i = 10; i < second.size(); ++i) recording.arrival(second[i]);
  for (std::uint32_t tan : second) recording.end(tan);
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(waitFor([&] { return recorded(customer, second, trflag::kClosed); }, kHangDeadline))
      << server.output();
  ASSERT_TRUE(server.terminate(kHangDeadline)) << server.output();

  const auto byTan = records(customer);
  EXPECT_EQ(byTan.size(), first.size() + second.size());
  for (const auto& [tan, record] : byTan) {
    EXPECT_EQ(byTan.count(tan), 1u) << std::hex << tan;
    EXPECT_EQ(record.flags, trflag::kClosed | trflag::kArrived) << std::hex << tan;
  }
}

}  // namespace
}  // namespace vyr4::test
