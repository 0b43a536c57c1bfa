#include "server/services/vyrserver/client_registry.h"

#include <unordered_map>

#include "platform/fs/atomic_file.h"
#include "server/services/vyrserver/text_lines.h"

namespace vyr4::vyrsrv {

bool ClientRegistry::IsValidId(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdLength) return false;
  for (const char c : id) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == ';' || c == '=') return false;
  }
  return true;
}

void ClientRegistry::Load(const std::filesystem::path& folder) {
  file_ = folder / kFileName;
  // Every line stays, so a rewrite of the file keeps what it held.
  known_ = ReadLines(file_).value_or(std::vector<std::string>{});
  knownSet_ = std::unordered_set<std::string>(known_.begin(), known_.end());
  BuildText();
  loaded_ = true;
}

bool ClientRegistry::Register(const std::string& id, int connection, const std::string& address) {
  if (connection < 0 || connection >= kConnections || !IsValidId(id)) return false;
  Entry& entry = entries_[connection];
  if (entry.id != id || entry.address != address) {
    for (Entry& other : entries_) {
      if (other.id == id) other.id.clear();
    }
    entry.id = id;
    entry.address = address;
  }
  if (loaded_ && !knownSet_.contains(id)) Remember(id);
  const std::string before = text_;
  BuildText();
  return text_ != before;
}

void ClientRegistry::Remember(const std::string& id) {
  if (known_.size() >= kMaxKnownIds) {
    if (!fullLogged_) log_("Client list full: no more client ids are remembered");
    fullLogged_ = true;
    return;
  }
  known_.push_back(id);
  knownSet_.insert(id);
  Save();
}

void ClientRegistry::Save() const {
  (void)writeFileAtomically(file_, JoinLines(known_));  // a failed save is not reported
}

void ClientRegistry::BuildText() {
  std::unordered_map<std::string_view, const std::string*> addressOf;
  for (const Entry& entry : entries_) {
    if (!entry.id.empty()) addressOf[entry.id] = &entry.address;
  }
  text_.clear();
  const std::size_t listed = std::min(known_.size(), kListedIds);
  for (std::size_t i = 0; i < listed; ++i) {
    if (!IsValidId(known_[i])) continue;  // a line no client could register
    text_ += 'x';
    text_ += known_[i];
    if (auto it = addressOf.find(known_[i]); it != addressOf.end()) text_ += *it->second;
  }
}

}  // namespace vyr4::vyrsrv
