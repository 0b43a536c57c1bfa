#include "server/services/users/user_requests.h"

#include <algorithm>

namespace vyr4::users {
namespace {

std::size_t Row(int conid, std::size_t width) {
  return static_cast<std::size_t>(conid) * width;
}

}  // namespace

UserRequests::UserRequests() = default;

UserRequests::Table UserRequests::Records() {
  return Table{kUsers, records_->data(), recordsOf_, recordTurn_};
}

UserRequests::Table UserRequests::Groups() {
  return Table{kGroups, groups_->data(), groupsOf_, groupTurn_};
}

void UserRequests::Clear() {
  records_.Clear();
  groups_.Clear();
  recordsOf_.fill(0);
  groupsOf_.fill(0);
  recordTurn_ = groupTurn_ = 0;
}

void UserRequests::Forget(int conid) {
  if (conid < 0 || conid >= kConnections) return;
  ForgetIn(Records(), conid);
  ForgetIn(Groups(), conid);
}

void UserRequests::ForgetIn(const Table& table, int conid) {
  std::uint16_t& pending = table.pending[static_cast<std::size_t>(conid)];
  if (pending == 0) return;  // its row was never touched: its pages stay unmapped
  std::fill_n(table.bytes + Row(conid, table.width), table.width, std::uint8_t{0});
  pending = 0;
}

void UserRequests::Want(int conid, int number, std::uint8_t what) {
  std::uint8_t& byte = (*records_)[Row(conid, kUsers) + static_cast<std::size_t>(number)];
  if (byte == 0 && what != 0) ++recordsOf_[static_cast<std::size_t>(conid)];
  byte |= what;
}

void UserRequests::WantGroup(int conid, int group) {
  std::uint8_t& byte = (*groups_)[Row(conid, kGroups) + static_cast<std::size_t>(group)];
  if (byte == 0) ++groupsOf_[static_cast<std::size_t>(conid)];
  byte = 1;
}

bool UserRequests::TakeRecord(Record& record) {
  const Table table = Records();
  const int c = TakeTurn(table.turn, [&](std::size_t at) { return table.pending[at] != 0; });
  if (c < 0) return false;
  std::uint8_t* row = table.bytes + Row(c, kUsers);
  std::uint8_t* at = std::find_if(row, row + kUsers, [](std::uint8_t b) { return b != 0; });
  record.conid = c;
  record.number = static_cast<int>(at - row);
  record.profile = (*at & kProfile) != 0;
  *at &= static_cast<std::uint8_t>(record.profile ? ~kProfile : ~kUser);
  if (*at == 0) --recordsOf_[static_cast<std::size_t>(c)];
  return true;
}

bool UserRequests::TakeGroup(int& conid, int& group) {
  const Table table = Groups();
  const int c = TakeTurn(table.turn, [&](std::size_t at) { return table.pending[at] != 0; });
  if (c < 0) return false;
  std::uint8_t* row = table.bytes + Row(c, kGroups);
  std::uint8_t* at = std::find_if(row, row + kGroups, [](std::uint8_t b) { return b != 0; });
  *at = 0;
  --groupsOf_[static_cast<std::size_t>(c)];
  conid = c;
  group = static_cast<int>(at - row);
  return true;
}

}  // namespace vyr4::users
