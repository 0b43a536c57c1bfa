/*
 * Keeps a fixed-size byte ring in an anonymous memory mapping, with read and write positions that
 * wrap at kSize. Writers append whole spans or nothing, and readers see the backlog as up to two
 * pieces: the part up to the end of the mapping and the part that wrapped to its start.
 */
#include "server/core/hub/hub_ring.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace vyr4 {

HubRing::~HubRing() {
  Release();
}

bool HubRing::Allocate() {
  // Positions are reset even when the mapping already exists, so a reused ring starts empty.
  read_ = write_ = 0;
  if (data_ != nullptr) return true;
  void* p = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  data_ = static_cast<std::uint8_t*>(p);
  return true;
}

void HubRing::Release() {
  read_ = write_ = 0;
  if (data_ == nullptr) return;
  ::munmap(data_, kSize);
  data_ = nullptr;
}

bool HubRing::Append(std::span<const std::uint8_t> bytes) {
  // All or nothing: an unmapped ring or too little room writes nothing at all.
  if (data_ == nullptr || bytes.size() > Free()) return false;
  if (bytes.empty()) return true;
  // The copy splits at the mapping's end; with write_ at kSize - 3 and five bytes, three go at the
  // end and two at the start.
  const std::size_t first = std::min(bytes.size(), kSize - write_);
  std::memcpy(data_ + write_, bytes.data(), first);
  if (first < bytes.size()) std::memcpy(data_, bytes.data() + first, bytes.size() - first);
  CommitWrite(bytes.size());
  return true;
}

std::span<const std::uint8_t> HubRing::ReadableSpan() const {
  if (data_ == nullptr) return {};
  return {data_ + read_, std::min(Backlog(), kSize - read_)};
}

std::span<const std::uint8_t> HubRing::ReadableWrapped() const {
  const std::size_t first = ReadableSpan().size();
  if (data_ == nullptr) return {};
  return {data_, Backlog() - first};
}

bool HubRing::AppendFrom(const HubRing& from, std::size_t n, std::size_t offset) {
  // Written as n > Backlog - offset so the sum cannot overflow, after offset itself was checked.
  if (n > Free() || offset > from.Backlog() || n > from.Backlog() - offset) return false;
  const std::size_t start = (from.read_ + offset) & kMask;
  const std::size_t first = std::min(n, kSize - start);
  (void)Append({from.data_ + start, first});
  (void)Append({from.data_, n - first});
  return true;
}

std::pair<std::span<const std::uint8_t>, std::span<const std::uint8_t>> HubRing::Held(
    std::size_t n) const {
  if (data_ == nullptr) return {};
  // A request larger than the backlog is cut to the backlog.
  n = std::min(n, Backlog());
  const std::size_t first = std::min(n, kSize - read_);
  return {{data_ + read_, first}, {data_, n - first}};
}

void HubRing::Overwrite(std::size_t offset, std::span<const std::uint8_t> bytes) {
  // Patches bytes in place without moving either position; the caller keeps offset plus size
  // within the backlog.
  const std::size_t start = (read_ + offset) & kMask;
  const std::size_t first = std::min(bytes.size(), kSize - start);
  std::memcpy(data_ + start, bytes.data(), first);
  if (first < bytes.size()) std::memcpy(data_, bytes.data() + first, bytes.size() - first);
}

void HubRing::Peek(std::size_t offset, std::span<std::uint8_t> out) const {
  // Like Overwrite, the caller keeps the range within the backlog; the copy joins the two wrapped
  // parts in order.
  const std::size_t start = (read_ + offset) & kMask;
  const std::size_t first = std::min(out.size(), kSize - start);
  std::memcpy(out.data(), data_ + start, first);
  if (first < out.size()) std::memcpy(out.data() + first, data_, out.size() - first);
}

}  // namespace vyr4
