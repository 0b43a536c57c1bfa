#include "server/services/users/user_requests.h"

#include <algorithm>
#include <span>

namespace vyr4::users {
namespace {

// The first non-zero byte at or after `from`; the table's size when none.
std::size_t FirstSet(std::span<const std::uint8_t> table) {
  return static_cast<std::size_t>(
      std::find_if(table.begin(), table.end(), [](std::uint8_t b) { return b != 0; }) -
      table.begin());
}

}  // namespace

UserRequests::UserRequests() = default;

void UserRequests::Clear() {
  records_.Clear();
  groups_.Clear();
  pendingRecords_ = 0;
  pendingGroups_ = 0;
}

void UserRequests::Forget(int conid) {
  if (conid < 0 || conid >= kConnections) return;
  const auto row = [&](auto& table, std::size_t width, std::size_t& pending) {
    const auto first = table->begin() + static_cast<std::ptrdiff_t>(conid) * static_cast<std::ptrdiff_t>(width);
    for (auto at = first; at != first + static_cast<std::ptrdiff_t>(width); ++at) {
      if (*at == 0) continue;
      *at = 0;
      --pending;
    }
  };
  row(records_, kUsers, pendingRecords_);
  row(groups_, kGroups, pendingGroups_);
}

void UserRequests::Want(int conid, int number, std::uint8_t what) {
  std::uint8_t& byte =
      (*records_)[static_cast<std::size_t>(conid) * kUsers + static_cast<std::size_t>(number)];
  if (byte == 0 && what != 0) ++pendingRecords_;
  byte |= what;
}

void UserRequests::WantGroup(int conid, int group) {
  std::uint8_t& byte =
      (*groups_)[static_cast<std::size_t>(conid) * kGroups + static_cast<std::size_t>(group)];
  if (byte == 0) ++pendingGroups_;
  byte = 1;
}

bool UserRequests::TakeRecord(Record& record) {
  if (pendingRecords_ == 0) return false;
  const std::size_t at = FirstSet(*records_);
  if (at == records_->size()) return false;
  std::uint8_t& byte = (*records_)[at];
  record.conid = static_cast<int>(at / kUsers);
  record.number = static_cast<int>(at % kUsers);
  record.profile = (byte & kProfile) != 0;
  byte &= static_cast<std::uint8_t>(record.profile ? ~kProfile : ~kUser);
  if (byte == 0) --pendingRecords_;
  return true;
}

bool UserRequests::TakeGroup(int& conid, int& group) {
  if (pendingGroups_ == 0) return false;
  const std::size_t at = FirstSet(*groups_);
  if (at == groups_->size()) return false;
  (*groups_)[at] = 0;
  --pendingGroups_;
  conid = static_cast<int>(at / kGroups);
  group = static_cast<int>(at % kGroups);
  return true;
}

}  // namespace vyr4::users
