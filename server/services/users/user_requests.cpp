/*
 * Keeps the answers each hub connection still waits for in per-connection rows of two byte tables.
 * For each row, recordsOf_ and groupsOf_ count its non-zero bytes, so Waiting, First and ForgetIn
 * can answer from the count without reading the row. Want, WantGroup and WantAll set requests.
 * Take drains them through TakeFlagged, which tries the open pair, then the records row, then the
 * groups row. When nothing is flagged, Take spends one deferred request for everything by flagging
 * the whole store again.
 */
#include "server/services/users/user_requests.h"

#include <algorithm>
#include <utility>

namespace vyr4::users {
namespace {

std::size_t Row(int conid, std::size_t width) {
  // For example, connection 3 starts at byte 3 × width of its table.
  return static_cast<std::size_t>(conid) * width;
}

}  // namespace

UserRequests::UserRequests() {
  // -1 marks no open pair, because 0 is a valid record number.
  openPair_.fill(-1);
}

UserRequests::Table UserRequests::Records() {
  return Table{kUsers, records_->data(), recordsOf_};
}

UserRequests::Table UserRequests::Groups() {
  return Table{kGroups, groups_->data(), groupsOf_};
}

void UserRequests::Clear() {
  records_.Clear();
  groups_.Clear();
  recordsOf_.fill(0);
  groupsOf_.fill(0);
  allWaiting_.fill(0);
  openPair_.fill(-1);
}

void UserRequests::Forget(int conid) {
  if (conid < 0 || conid >= kConnections) return;
  ForgetIn(Records(), conid);
  ForgetIn(Groups(), conid);
  allWaiting_[static_cast<std::size_t>(conid)] = 0;
  openPair_[static_cast<std::size_t>(conid)] = -1;
}

void UserRequests::ForgetIn(const Table& table, int conid) {
  std::uint16_t& pending = table.pending[static_cast<std::size_t>(conid)];
  if (pending == 0) return;  // its row was never touched: its pages stay unmapped
  std::fill_n(table.bytes + Row(conid, table.width), table.width, std::uint8_t{0});
  pending = 0;
}

void UserRequests::Want(int conid, int number, std::uint8_t what) {
  std::uint8_t& byte = (*records_)[Row(conid, kUsers) + static_cast<std::size_t>(number)];
  // The count rises only when a byte goes from zero to non-zero; a repeated request, or `what` 0,
  // leaves it unchanged.
  if (byte == 0 && what != 0) ++recordsOf_[static_cast<std::size_t>(conid)];
  byte |= what;
}

void UserRequests::WantGroup(int conid, int group) {
  std::uint8_t& byte = (*groups_)[Row(conid, kGroups) + static_cast<std::size_t>(group)];
  if (byte == 0) ++groupsOf_[static_cast<std::size_t>(conid)];
  byte = 1;
}

void UserRequests::WantAll(int conid, const UserStore& store) {
  std::uint16_t& waiting = allWaiting_[static_cast<std::size_t>(conid)];
  if (!Waiting(conid)) {
    FlagAll(conid, store);
  } else if (waiting < UINT16_MAX) {
    ++waiting;
  }
}

void UserRequests::FlagAll(int conid, const UserStore& store) {
  for (int n = 0; n < kUsers; ++n)
    if (store.users[static_cast<std::size_t>(n)].active != 0 ||
        store.profiles[static_cast<std::size_t>(n)].active != 0)
      Want(conid, n, kUser | kProfile);
  for (int g = 0; g < kGroups; ++g)
    if ((store.groups[static_cast<std::size_t>(g)].flags & vyraccessgroup::kDefined) != 0)
      WantGroup(conid, g);
}

bool UserRequests::Waiting(int conid) const {
  if (conid < 0 || conid >= kConnections) return false;
  const auto c = static_cast<std::size_t>(conid);
  return recordsOf_[c] != 0 || groupsOf_[c] != 0 || allWaiting_[c] != 0;
}

std::uint8_t* UserRequests::First(const Table& table, int conid) {
  if (table.pending[static_cast<std::size_t>(conid)] == 0) return nullptr;
  std::uint8_t* row = table.bytes + Row(conid, table.width);
  return std::find_if(row, row + table.width, [](std::uint8_t b) { return b != 0; });
}

bool UserRequests::Take(int conid, Answer& answer, const UserStore& store) {
  if (conid < 0 || conid >= kConnections) return false;
  std::uint16_t& waiting = allWaiting_[static_cast<std::size_t>(conid)];
  // When the store holds nothing active or defined, FlagAll flags nothing and the loop spends the
  // next waiting request. It returns false once none is left.
  while (!TakeFlagged(conid, answer)) {
    if (waiting == 0) return false;
    --waiting;
    FlagAll(conid, store);
  }
  return true;
}

bool UserRequests::TakePairedUser(int conid, Answer& answer) {
  const auto c = static_cast<std::size_t>(conid);
  // The pair is cleared in every case, so only the Take right after the profile completes it.
  const int number = std::exchange(openPair_[c], std::int16_t{-1});
  if (number < 0) return false;
  std::uint8_t& byte = (*records_)[Row(conid, kUsers) + static_cast<std::size_t>(number)];
  // Without the user bit, the normal order takes over.
  if ((byte & kUser) == 0) return false;
  answer = {Answer::kUser, number};
  byte &= static_cast<std::uint8_t>(~kUser);
  if (byte == 0) --recordsOf_[c];
  return true;
}

bool UserRequests::TakeFlagged(int conid, Answer& answer) {
  const auto c = static_cast<std::size_t>(conid);
  if (TakePairedUser(conid, answer)) return true;
  const Table records = Records();
  if (std::uint8_t* at = First(records, conid)) {
    answer.number = static_cast<int>(at - (records.bytes + Row(conid, kUsers)));
    // Byte 0x03 gives the profile first and leaves 0x01. It also opens the pair, so the next Take
    // sends this user even if a lower number was flagged in between.
    answer.kind = (*at & kProfile) != 0 ? Answer::kProfile : Answer::kUser;
    *at &= static_cast<std::uint8_t>(answer.kind == Answer::kProfile ? ~kProfile : ~kUser);
    if (answer.kind == Answer::kProfile && (*at & kUser) != 0)
      openPair_[c] = static_cast<std::int16_t>(answer.number);
    // The count drops only when the byte is emptied, which matches how Want counts.
    if (*at == 0) --recordsOf_[c];
    return true;
  }
  const Table groups = Groups();
  if (std::uint8_t* at = First(groups, conid)) {
    answer.number = static_cast<int>(at - (groups.bytes + Row(conid, kGroups)));
    answer.kind = Answer::kGroup;
    *at = 0;
    --groupsOf_[c];
    return true;
  }
  return false;
}

}  // namespace vyr4::users
