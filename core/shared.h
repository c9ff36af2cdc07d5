// Race-free access to fields shared between the host's thread and the worker threads.
// The records carry no lock by design; every access is a relaxed atomic load or store,
// so a reader sees the old or the new value of a field, never a torn one.
#pragma once
#include <atomic>

namespace zrn {

template <class T>
class Shared {
 public:
  constexpr Shared() noexcept : v_(T{}) {}
  constexpr Shared(T x) noexcept : v_(x) {}  // NOLINT(google-explicit-constructor)
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared& o) noexcept { store(o.load()); return *this; }

  T load() const noexcept { return v_.load(std::memory_order_relaxed); }
  void store(T x) noexcept { v_.store(x, std::memory_order_relaxed); }
  operator T() const noexcept { return load(); }  // NOLINT(google-explicit-constructor)
  Shared& operator=(T x) noexcept { store(x); return *this; }

  // One atomic step: the old value out, x in.
  T exchange(T x) noexcept { return v_.exchange(x, std::memory_order_relaxed); }

  // Single-writer updates: load then store, not an atomic read-modify-write.
  Shared& operator+=(T x) noexcept { store(static_cast<T>(load() + x)); return *this; }

 private:
  std::atomic<T> v_;
};

// Copies a NUL-terminated text into a shared character field; at most n characters,
// terminated only when shorter than n (readers stop at n).
inline void storeText(Shared<char>* dst, std::size_t n, const char* src) noexcept {
  std::size_t i = 0;
  if (src)
    for (; i < n && src[i] != '\0'; ++i) dst[i] = src[i];
  if (i < n) dst[i] = '\0';
}

// Reads a shared character field into out (capacity n + 1, always terminated).
inline void loadText(const Shared<char>* src, std::size_t n, char* out) noexcept {
  std::size_t i = 0;
  for (; i < n; ++i) {
    char c = src[i];
    if (c == '\0') break;
    out[i] = c;
  }
  out[i] = '\0';
}

}  // namespace zrn
