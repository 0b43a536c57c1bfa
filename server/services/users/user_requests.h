// What the user-management clients asked for, per hub connection 0..999: user and profile
// records (one byte per number: bit 0 user, bit 1 profile) and access groups (one byte per
// group). The senders take one request at a time: the connections in turn, each pass starting
// behind the connection served last, so that a client that asks again and again never holds
// back another's answers; within a connection the lowest number first.
// Thread: the owner's (the user service, under its lock).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/memory/zero_pages.h"
#include "server/services/users/connection_turns.h"
#include "server/services/users/user_store.h"

namespace vyr4::users {

class UserRequests {
 public:
  static constexpr int kConnections = kTurnConnections;
  static constexpr std::uint8_t kUser = 0x01;
  static constexpr std::uint8_t kProfile = 0x02;

  UserRequests();
  void Clear();
  // Every request of a connection that has ended.
  void Forget(int conid);

  void Want(int conid, int number, std::uint8_t what);
  void WantGroup(int conid, int group);

  struct Record {
    int conid = 0;
    int number = 0;
    bool profile = false;  // the profile goes before the user of one number
  };
  // The next request in turn (cleared), or false when none waits.
  bool TakeRecord(Record& record);
  bool TakeGroup(int& conid, int& group);

 private:
  // A connection's row of one table and how many of its bytes are set.
  struct Table {
    std::size_t width;
    std::uint8_t* bytes;
    std::array<std::uint16_t, kConnections>& pending;
    int& turn;
  };
  static void ForgetIn(const Table& table, int conid);
  Table Records();
  Table Groups();

  // In zero pages: a table costs memory only where clients have asked (1.25 MB in all).
  plat::ZeroPages<std::array<std::uint8_t, static_cast<std::size_t>(kConnections) * kUsers>>
      records_;
  plat::ZeroPages<std::array<std::uint8_t, static_cast<std::size_t>(kConnections) * kGroups>>
      groups_;
  std::array<std::uint16_t, kConnections> recordsOf_{};  // set bytes per connection
  std::array<std::uint16_t, kConnections> groupsOf_{};
  int recordTurn_ = 0;  // where the next pass over the connections starts
  int groupTurn_ = 0;
};

}  // namespace vyr4::users
