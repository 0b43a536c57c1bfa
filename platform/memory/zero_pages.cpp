#include "platform/memory/zero_pages.h"

#include <sys/mman.h>

#include <cstring>
#include <new>
#include <utility>

namespace vyr4::plat {

ZeroPageBlock::ZeroPageBlock(std::size_t bytes) : bytes_(bytes == 0 ? 1 : bytes) {
  void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = p;
}

ZeroPageBlock::~ZeroPageBlock() {
  if (data_ != nullptr) ::munmap(data_, bytes_);
}

ZeroPageBlock::ZeroPageBlock(ZeroPageBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

ZeroPageBlock& ZeroPageBlock::operator=(ZeroPageBlock&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(data_, bytes_);
    data_ = std::exchange(other.data_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

void ZeroPageBlock::Clear() {
  // A private anonymous mapping reads as zero again after MADV_DONTNEED.
  if (::madvise(data_, bytes_, MADV_DONTNEED) != 0) {
    // Never expected for a mapping of our own; clearing by hand keeps the promise.
    std::memset(data_, 0, bytes_);
  }
}

}  // namespace vyr4::plat
