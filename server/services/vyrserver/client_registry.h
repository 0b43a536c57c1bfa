// ClientRegistry: which client id is registered on which hub connection (with the
// connection's remote address), the list of every client id ever seen (`Vyr4ClientList.kvd`
// in the customer folder, one id per line) and the client list text built from both for the
// alarm manager: "x" + id (+ the address of the connection holding it) for the first 500 ids.
//
// A client id is taken only when it is 1 to 64 bytes long without control characters, ";" or
// "=": it becomes a line of the file and a field of the list text. The known-id list stops
// growing at 10,000 ids. Every line of the file is kept; lines that are no such id are left
// out of the text.
// Thread: its owner's (the service thread under the service's lock). The list text is handed
// out by the service under a lock of its own.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vyr4::vyrsrv {

class ClientRegistry {
 public:
  static constexpr int kConnections = 1000;
  static constexpr std::size_t kMaxIdLength = 64;
  static constexpr std::size_t kMaxKnownIds = 10000;
  static constexpr std::size_t kListedIds = 500;
  static constexpr const char* kFileName = "Vyr4ClientList.kvd";

  using Log = std::function<void(const std::string&)>;
  explicit ClientRegistry(Log log) : log_(std::move(log)) {}

  static bool IsValidId(std::string_view id);

  // Loads the known ids of the customer folder (a missing or unreadable file: none); the
  // registry is loaded from then on.
  void Load(const std::filesystem::path& folder);
  // Registry not loaded (`Init` begins): new ids are not remembered until `Load`.
  void Unload() { loaded_ = false; }
  // Binds `id` to `connection` with its remote address. True when the list text changed.
  // An invalid id or a connection outside 0..999 changes nothing.
  bool Register(const std::string& id, int connection, const std::string& address);

  const std::string& id(int connection) const { return entries_[connection].id; }
  const std::vector<std::string>& known() const { return known_; }
  const std::string& text() const { return text_; }

 private:
  struct Entry {
    std::string id;
    std::string address;
  };
  void Remember(const std::string& id);
  void Save() const;
  void BuildText();

  Log log_;
  std::array<Entry, kConnections> entries_;
  std::vector<std::string> known_;
  std::unordered_set<std::string> knownSet_;
  std::filesystem::path file_;
  bool loaded_ = false;
  bool fullLogged_ = false;
  std::string text_;
};

}  // namespace vyr4::vyrsrv
