/*
 * Tracks which client id each hub connection holds and its remote address, plus the ids ever seen
 * in order of first sight, and builds the list text from both. `Load` binds the registry to a
 * folder's list file; `Register` remembers new ids only after that. Each change to the bindings
 * rebuilds `text_`, and the caller learns from the return value whether the text changed. `Save`
 * and `Flush` hand the list to `writer_` and pass on its reports.
 */
#include "server/services/vyrserver/client_registry.h"

#include <algorithm>
#include <unordered_map>

#include "server/services/vyrserver/text_lines.h"

namespace vyr4::vyrsrv {

// Bytes are tested as unsigned, so bytes of 0x80 and above pass. For example, "ws01" is valid,
// while "a=b", an empty id and a 65-byte id are not.
bool ClientRegistry::IsValidId(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdLength) return false;
  for (const char c : id) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == ';' || c == '=') return false;
  }
  return true;
}

ClientRegistry::ClientRegistry(Log log, Log tell) : log_(std::move(log)), tell_(std::move(tell)) {}

ClientRegistry::~ClientRegistry() {
  if (changed_ && !file_.empty()) writer_.Put(file_, JoinLines(known_));
}

void ClientRegistry::Load(const std::filesystem::path& folder) {
  // The previous folder's pending list has to reach the old `file_` before `file_` points at the
  // new folder.
  Flush();
  file_ = folder / kFileName;
  // Every line stays, so a rewrite of the file keeps what it held.
  known_ = ReadLines(file_, kMaxFileSize, log_).value_or(std::vector<std::string>{});
  // The newest ids are the last lines. A file of 4,100 lines loses its first 100, adds 100 to
  // `dropped_`, and is rewritten at the next `Save`.
  if (known_.size() > kMaxKnownIds) {
    dropped_ += known_.size() - kMaxKnownIds;
    known_.erase(known_.begin(), known_.end() - static_cast<std::ptrdiff_t>(kMaxKnownIds));
    changed_ = true;
  }
  // Repeated lines stay in `known_` but appear only once in the set.
  knownSet_ = std::unordered_set<std::string>(known_.begin(), known_.end());
  BuildText();
  loaded_ = true;
}

bool ClientRegistry::Register(const std::string& id, int connection, const std::string& address) {
  if (connection < 0 || connection >= kConnections || !IsValidId(id)) return false;
  Entry& entry = entries_[connection];
  // Moving an id to another connection clears it everywhere first. If "A" is held on connection 3
  // and registers on connection 7, connection 3 then holds nothing.
  if (entry.id != id || entry.address != address) {
    for (Entry& other : entries_) {
      if (other.id == id) other.id.clear();
    }
    entry.id = id;
    entry.address = address;
  }
  // Ids registered before `Load` are bound to their connection but are not added to the known
  // list.
  if (loaded_ && !knownSet_.contains(id)) Remember(id);
  const std::string before = text_;
  BuildText();
  // An id past the first 500 known ids, or a rebinding that lists the same text, returns false.
  return text_ != before;
}

bool ClientRegistry::Release(int connection) {
  // An empty slot is already released, so there is nothing to rebuild.
  if (connection < 0 || connection >= kConnections || entries_[connection].id.empty()) return false;
  entries_[connection] = Entry{};
  const std::string before = text_;
  BuildText();
  return text_ != before;
}

void ClientRegistry::Remember(const std::string& id) {
  // Making room before appending keeps the list at 4,000.
  if (known_.size() >= kMaxKnownIds) DropOldestUnused();
  known_.push_back(id);
  knownSet_.insert(id);
  changed_ = true;
}

// The oldest id no connection holds goes (the list always has one: it is longer than the
// connections are many).
void ClientRegistry::DropOldestUnused() {
  std::unordered_set<std::string_view> held;
  for (const Entry& entry : entries_) {
    if (!entry.id.empty()) held.insert(entry.id);
  }
  // `known_` is in order of first sight, so the first id that no connection holds is the oldest
  // unused one.
  const auto oldest = std::find_if(known_.begin(), known_.end(),
                                   [&](const std::string& id) { return !held.contains(id); });
  if (oldest == known_.end()) return;
  knownSet_.erase(*oldest);
  known_.erase(oldest);
  ++dropped_;
}

void ClientRegistry::Save() {
  if (changed_ && !file_.empty()) {
    if (dropped_ > 0) {
      log_("Client list full: " + std::to_string(dropped_) +
           " unused client id(s) dropped, oldest first");
    }
    dropped_ = 0;
    writer_.Put(file_, JoinLines(known_));
  }
  // Without a loaded file, a change is dropped here rather than kept for later.
  changed_ = false;
  PassOnReport();
}

bool ClientRegistry::Flush() {
  Save();
  const bool written = writer_.Flush();
  // Waiting can complete or fail a write, so a second report pass picks up what the wait produced.
  PassOnReport();
  return written;
}

void ClientRegistry::PassOnReport() {
  const std::optional<CoalescedFileWriter::Report> report = writer_.TakeReport();
  if (!report) return;
  const std::string line = report->failed
                               ? "Client list " + file_.string() + " could not be saved (" +
                                     report->reason + "); it is kept in memory and saved again"
                               : "Client list " + file_.string() + " saved again";
  log_(line);
  tell_(line);
}

void ClientRegistry::BuildText() {
  // After `Register`, an id is bound to at most one connection, so each held id maps to a single
  // address.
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
    // The address follows the id with no separator. For known ids ["ws1", "ws2"] with ws2 held
    // from address ADDR, the text is "xws1xws2ADDR".
    if (auto it = addressOf.find(known_[i]); it != addressOf.end()) text_ += *it->second;
  }
}

}  // namespace vyr4::vyrsrv
