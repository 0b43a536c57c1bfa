// ClientRegistry: which client id is registered on which hub connection (with the
// connection's remote address), the list of every client id ever seen (`Vyr4ClientList.kvd`
// in the customer folder, one id per line) and the client list text built from both for the
// alarm manager: "x" + id (+ the address of the connection holding it) for the first 500 ids.
//
// A client id is taken only when it is 1 to 64 bytes long without control characters, ";" or
// "=": it becomes a line of the file and a field of the list text. The known-id list holds at
// most 4,000 ids (four times the hub's connections, far more than any site has workstations);
// a new id beyond that drops the oldest id that no connection holds. Every line of the file is
// kept otherwise; lines that are no such id are left out of the text.
//
// The list lives in memory: `Save` hands a changed list to a background writer (the owner
// calls it every few seconds), so registering never waits for the disk; a failed write is
// tried again and said once, its recovery too. A file larger than the list can be is not read
// but kept aside (see ReadLines).
// Thread: its owner's (the service thread under the service's lock). The list text is handed
// out by the service under a lock of its own.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/fs/coalesced_writer.h"

namespace vyr4::vyrsrv {

class ClientRegistry {
 public:
  static constexpr int kConnections = 1000;
  static constexpr std::size_t kMaxIdLength = 64;
  static constexpr std::size_t kMaxKnownIds = 4000;
  // Larger than any list file ever written (up to 10,000 ids at their longest, line ends
  // included); a file loaded with more than kMaxKnownIds ids keeps the newest.
  static constexpr std::uintmax_t kMaxFileSize = 1 << 20;
  static constexpr std::chrono::milliseconds kRetryInterval{5000};
  static constexpr std::size_t kListedIds = 500;
  static constexpr const char* kFileName = "Vyr4ClientList.kvd";

  using Log = std::function<void(const std::string&)>;
  // `log` gets the service's log lines; `tell` the lines an operator must see (a failed save).
  ClientRegistry(Log log, Log tell);
  // Hands a changed list to the writer, which writes it before it ends.
  ~ClientRegistry();

  static bool IsValidId(std::string_view id);

  // Loads the known ids of the customer folder (a missing or unreadable file: none) once the
  // list of the previous folder is on disk; the registry is loaded from then on.
  void Load(const std::filesystem::path& folder);
  // Registry not loaded (`Init` begins): new ids are not remembered until `Load`.
  void Unload() { loaded_ = false; }
  // Hands the list to the background writer when it changed since the last call, and passes
  // on what the writer has to report.
  void Save();
  // Save, then wait until the writer is done; true when the list is on disk.
  bool Flush();
  // Binds `id` to `connection` with its remote address. True when the list text changed.
  // An invalid id or a connection outside 0..999 changes nothing.
  bool Register(const std::string& id, int connection, const std::string& address);
  // A connection that has ended holds no id (the id stays known). True when the list text
  // changed.
  bool Release(int connection);

  const std::string& id(int connection) const { return entries_[connection].id; }
  const std::vector<std::string>& known() const { return known_; }
  const std::string& text() const { return text_; }

 private:
  struct Entry {
    std::string id;
    std::string address;
  };
  void Remember(const std::string& id);
  void DropOldestUnused();
  void BuildText();
  void PassOnReport();

  Log log_;
  Log tell_;
  std::array<Entry, kConnections> entries_;
  std::vector<std::string> known_;
  std::unordered_set<std::string> knownSet_;
  std::filesystem::path file_;
  bool loaded_ = false;
  bool changed_ = false;     // not yet handed to the writer
  std::size_t dropped_ = 0;  // ids dropped since the last save, logged with it
  std::string text_;
  CoalescedFileWriter writer_{kRetryInterval};  // last: its thread ends before the rest
};

}  // namespace vyr4::vyrsrv
