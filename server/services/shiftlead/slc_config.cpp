/*
 * Keeps the served shift-lead configuration bytes together with their CRC-16/KERMIT, and assembles
 * one upload at a time in a zero-filled buffer of its announced size. StartUpload gives the buffer
 * to one connection, StorePart copies parts into it at their positions, and EndUpload compares
 * checksums, writes the file keeping a backup, and then moves the buffer into the served bytes.
 * ExpireUpload and Discard drop the buffer. The fields uploading_, owner_ and heardAt_ are shared
 * by all of these steps, and Load does nothing while an upload is open.
 */
#include "server/services/shiftlead/slc_config.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "lib/text/crc16.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/bounded_read.h"
#include "platform/fs/keep_original.h"

namespace vyr4 {

bool ShiftLeadConfig::Load(const std::filesystem::path& file) {
  if (uploading_ || file.empty()) return false;
  std::string bytes;
  if (readFileBounded(file, kMaxSize, bytes) != ReadStatus::kOk || bytes.empty()) return false;
  // The served bytes and the checksum are replaced only after a whole, non-empty read, so a failed
  // read keeps the old pair.
  served_ = std::move(bytes);
  checksum_ = CRC16_CCITT_KERMIT(served_);
  return true;
}

void ShiftLeadConfig::StartUpload(std::uint16_t conid, std::uint32_t size, std::uint32_t now) {
  if (size == 0 || size > kMaxSize) return;
  // Any earlier upload, from this connection or another, is dropped first. A size outside
  // 1..kMaxSize returns before this and leaves the running upload alone.
  Discard();
  try {
    upload_.assign(size, '\0');
  } catch (const std::bad_alloc&) {
    // When the allocation fails, no upload runs.
    return;
  }
  uploading_ = true;
  owner_ = conid;
  heardAt_ = now;
}

void ShiftLeadConfig::StorePart(std::uint16_t conid, std::uint32_t position, std::string_view data,
                                std::uint32_t now) {
  if (!OwnsUpload(conid)) return;
  heardAt_ = now;
  const std::uint64_t size = upload_.size();
  if (position >= size) return;
  // Example: for a 10-byte upload, 8 bytes at position 6 keep only 4, which go to bytes 6..9. The
  // 64-bit arithmetic keeps the sum of position and length from wrapping.
  const std::size_t fits = static_cast<std::size_t>(
      std::min<std::uint64_t>(data.size(), size - static_cast<std::uint64_t>(position)));
  upload_.replace(position, fits, data.substr(0, fits));
}

ShiftLeadConfig::EndResult ShiftLeadConfig::EndUpload(std::uint16_t conid,
                                                      std::uint32_t clientChecksum,
                                                      const std::filesystem::path& file,
                                                      std::uint32_t now) {
  if (!OwnsUpload(conid)) return EndResult::kIgnored;
  heardAt_ = now;
  const std::uint16_t computed = CRC16_CCITT_KERMIT(upload_);
  // Only the low 16 bits of the client's value are compared.
  if (computed != static_cast<std::uint16_t>(clientChecksum)) {
    Discard();
    return EndResult::kMismatch;
  }
  // On a failed write the upload is kept, so the client can send its end again before it times
  // out.
  if (!ReplaceKeepingBackup(file, upload_)) return EndResult::kWriteFailed;
  served_ = std::move(upload_);
  checksum_ = computed;
  Discard();
  return EndResult::kWritten;
}

bool ShiftLeadConfig::ExpireUpload(std::uint32_t now) {
  // The unsigned subtraction measures the pause correctly across a tick wrap. For example,
  // heardAt_ 0xFFFFFF00 and now 0x100 give 512 ms, so the upload is not expired.
  if (!uploading_ || now - heardAt_ <= kUploadTimeoutMs) return false;
  Discard();
  return true;
}

void ShiftLeadConfig::Discard() {
  uploading_ = false;
  owner_ = 0;
  // Swapping with an empty string releases the buffer's capacity, not just its contents.
  std::string().swap(upload_);
}

bool ReplaceKeepingBackup(const std::filesystem::path& file, std::string_view bytes) {
  if (file.empty()) return false;
  std::string old;
  switch (readFileBounded(file, ShiftLeadConfig::kMaxSize, old)) {
    case ReadStatus::kOk: {
      std::filesystem::path backup = file;
      backup += std::string(kShiftLeadBackupSuffix);
      // If the backup cannot be written, the file is left untouched.
      if (!writeFileAtomically(backup, old)) return false;
      break;
    }
    case ReadStatus::kTooLarge:  // never a configuration: kept aside whole, never copied
      if (!replaceKeepingOriginal(file, {})) return false;
      break;
    case ReadStatus::kMissing:
      break;
    case ReadStatus::kFailed:
      return false;
  }
  return writeFileAtomically(file, bytes);
}

}  // namespace vyr4
