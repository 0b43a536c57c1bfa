// ShiftLeadConfig: the shift-lead configuration file as the central server serves it, and the
// one upload that may replace it.
//
// The served bytes (1 to 4,194,304 of them), their size and their CRC-16/KERMIT always belong
// together: they change only when a file was read whole or an upload was written whole.
// An upload belongs to the connection that started it; its parts and its end from any other
// connection are ignored, a new start from any connection replaces it. It is discarded when
// its client pauses longer than 1000 ms. The file an upload replaces is kept beside it as
// "<name>.bak" (one generation), and the new file is written through a temporary file.
//
// Times are u32 millisecond ticks (they may wrap).
// Thread: its owner's (the shift-lead service, under its lock).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vyr4 {

inline constexpr std::string_view kShiftLeadConfigFile = "Vyr4ShiftLeadApp_config.ini";
inline constexpr std::string_view kShiftLeadBackupSuffix = ".bak";

class ShiftLeadConfig {
 public:
  static constexpr std::uint32_t kMaxSize = 4194304;
  static constexpr std::uint32_t kUploadTimeoutMs = 1000;

  enum class EndResult {
    kIgnored,      // no upload of this connection runs
    kMismatch,     // the checksum does not match: the upload is discarded
    kWriteFailed,  // the file could not be written: the upload stays until its time-out
    kWritten,      // the file holds the upload, which is now served
  };

  // Reads the whole file into the served bytes; false (nothing changed) while an upload runs,
  // or when the file is missing, empty, larger than kMaxSize or cannot be read whole.
  bool Load(const std::filesystem::path& file);

  std::string_view served() const { return served_; }
  std::uint32_t size() const { return static_cast<std::uint32_t>(served_.size()); }
  std::uint16_t checksum() const { return checksum_; }

  // An upload of `size` bytes (1..kMaxSize, else ignored) from `conid`, zero-filled.
  void StartUpload(std::uint16_t conid, std::uint32_t size, std::uint32_t now);
  // Data bytes at `position` of the running upload of `conid`; bytes at or past its size are
  // dropped. The client is heard from either way.
  void StorePart(std::uint16_t conid, std::uint32_t position, std::string_view data,
                 std::uint32_t now);
  // The upload's end with the client's checksum (its low 16 bits count): on a match the
  // upload is written to `file` and served.
  EndResult EndUpload(std::uint16_t conid, std::uint32_t clientChecksum,
                      const std::filesystem::path& file, std::uint32_t now);
  // Discards an upload whose client has paused longer than kUploadTimeoutMs; true when it did.
  bool ExpireUpload(std::uint32_t now);
  // Discards the upload of a connection that has ended (no other can finish it).
  void EndedConnection(std::uint16_t conid) {
    if (OwnsUpload(conid)) Discard();
  }

  bool uploading() const { return uploading_; }
  std::uint16_t uploadOwner() const { return owner_; }

 private:
  bool OwnsUpload(std::uint16_t conid) const { return uploading_ && owner_ == conid; }
  void Discard();

  std::string served_;
  std::uint16_t checksum_ = 0;
  bool uploading_ = false;
  std::uint16_t owner_ = 0;
  std::string upload_;
  std::uint32_t heardAt_ = 0;
};

// Replaces `file` by `bytes` through a temporary file, the replaced file kept as "<file>.bak"
// first (one larger than kMaxSize, never a configuration, is moved whole into "damaged"
// instead); false (and `file` unchanged) when either could not be written.
bool ReplaceKeepingBackup(const std::filesystem::path& file, std::string_view bytes);

}  // namespace vyr4
