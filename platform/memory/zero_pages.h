// Large tables in memory that costs only where it is written: anonymous pages mapped for one
// object alone read as zero until they are first written, and Clear() hands them back to the
// system (zero again) without touching them. For tables of plain records whose all-zero
// bytes are their initial value, of which an installation uses only a part.
// Thread: the owner's; no locking.
#pragma once

#include <cstddef>
#include <type_traits>

namespace vyr4::plat {

// The untyped mapping. Throws std::bad_alloc when the system has no memory for it.
class ZeroPageBlock {
 public:
  explicit ZeroPageBlock(std::size_t bytes);
  ~ZeroPageBlock();
  ZeroPageBlock(ZeroPageBlock&& other) noexcept;
  ZeroPageBlock& operator=(ZeroPageBlock&& other) noexcept;

  void* data() const { return data_; }
  // Every byte zero again; the pages go back to the system until they are written.
  void Clear();

 private:
  void* data_ = nullptr;
  std::size_t bytes_ = 0;
};

// One T in its own zero pages. T is an aggregate of plain records (an implicit-lifetime type
// that the zero bytes of the mapping start), never constructed or destroyed one by one.
template <typename T>
class ZeroPages {
  static_assert(std::is_trivially_destructible_v<T>);
  static_assert(std::is_aggregate_v<T> || std::is_trivially_default_constructible_v<T>);

 public:
  ZeroPages() : block_(sizeof(T)) {}

  T& operator*() { return *static_cast<T*>(block_.data()); }
  const T& operator*() const { return *static_cast<const T*>(block_.data()); }
  T* operator->() { return static_cast<T*>(block_.data()); }
  const T* operator->() const { return static_cast<const T*>(block_.data()); }
  void Clear() { block_.Clear(); }

 private:
  ZeroPageBlock block_;
};

}  // namespace vyr4::plat
