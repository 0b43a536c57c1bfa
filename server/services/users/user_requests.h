// What the user-management clients asked for, per hub connection 0..999: user and profile
// records (one byte per number: bit 0 user, bit 1 profile) and access groups (one byte per
// group). A connection's answers go in their order: the records by number, the profile before
// the user of one number, then the groups by number (a client takes the groups as the end of
// the user list). A profile and the user of its number asked together go as a pair: once the
// profile has gone, its user comes next, whatever the connection asks meanwhile. A request for
// everything that comes while the connection still waits for answers waits behind them
// (counted), and its whole set is flagged when they are done, so each such request gets its
// complete answer with its end. Which connection is answered next is the sender's choice.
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
  // Every active user and profile and every defined group of `store`: at once when the
  // connection waits for nothing, else once its present answers are done.
  void WantAll(int conid, const UserStore& store);

  struct Answer {
    enum Kind { kProfile, kUser, kGroup };
    Kind kind = kProfile;
    int number = 0;
  };
  // Whether connection `conid` waits for an answer.
  bool Waiting(int conid) const;
  // The connection's next answer in its order (its request cleared), or false when it waits
  // for none; a request for everything that waited is flagged from `store` when its turn
  // comes.
  bool Take(int conid, Answer& answer, const UserStore& store);

 private:
  // A connection's row of one table and how many of its bytes are set.
  struct Table {
    std::size_t width;
    std::uint8_t* bytes;
    std::array<std::uint16_t, kConnections>& pending;
  };
  // The first set byte of the connection's row; null when none is set.
  static std::uint8_t* First(const Table& table, int conid);
  static void ForgetIn(const Table& table, int conid);
  void FlagAll(int conid, const UserStore& store);
  bool TakeFlagged(int conid, Answer& answer);
  // The user that completes the pair whose profile went last, when it is still asked.
  bool TakePairedUser(int conid, Answer& answer);
  Table Records();
  Table Groups();

  // In zero pages: a table costs memory only where clients have asked (1.25 MB in all).
  plat::ZeroPages<std::array<std::uint8_t, static_cast<std::size_t>(kConnections) * kUsers>>
      records_;
  plat::ZeroPages<std::array<std::uint8_t, static_cast<std::size_t>(kConnections) * kGroups>>
      groups_;
  std::array<std::uint16_t, kConnections> recordsOf_{};  // set bytes per connection
  std::array<std::uint16_t, kConnections> groupsOf_{};
  // Requests for everything waiting behind the connection's present answers (saturated).
  std::array<std::uint16_t, kConnections> allWaiting_{};
  // The number whose profile went while its user was asked too (the user goes next); -1: none.
  std::array<std::int16_t, kConnections> openPair_;
};

}  // namespace vyr4::users
