// The diagnostics channel's datagrams (UDP, little-endian), shared by the library that
// publishes and the monitor that watches. A viewer sends kSubscribe at least every
// kSubscribeEveryMs to the channel's port; the library then sends it the catalogue of
// signals (again every second), the module figures (4 times a second) and every cycle's
// frame, until it sends kUnsubscribe or falls silent. Each datagram starts with its 4-byte tag and the start count ("generation"): a
// restarted library may have other signals.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace zrn::diag {

inline constexpr char kSubscribe[4] = {'Z', 'D', 'S', 'B'};
inline constexpr char kUnsubscribe[4] = {'Z', 'D', 'U', 'N'};  // a viewer that leaves
inline constexpr char kCatalogue[4] = {'Z', 'D', 'C', 'T'};  // u32 gen, u16 part, u16 parts, u16 n, signals
inline constexpr char kModules[4] = {'Z', 'D', 'M', 'D'};    // u32 gen, u16 n, modules
inline constexpr char kFrames[4] = {'Z', 'D', 'F', 'R'};     // u32 gen, u64 first, u16 frames, u16 signals, frames
inline constexpr int kSubscribeEveryMs = 1000;
inline constexpr int kSubscriberTimeoutMs = 3000;
inline constexpr int kMaxSubscribers = 8;
inline constexpr std::size_t kMaxDatagram = 16384;

// Catalogue entry: u8 name length, name, i16 signal type, i32 input type, i32 input code,
// i16 module, f32 min, f32 max. Module entry: u8 name length, name, i32 type, u8 address
// length, address, i32 link, u64 sent, u64 answered, u64 send errors, u64 silent periods,
// 3 x u64 rejected, f64 ms since its last answer (-1: never), f32 round-trip median, f32
// worst, i32 round-trip samples. Frame: f64 ms, then per signal f32 raw, f32 value.

class Writer {
 public:
  Writer(uint8_t* buf, std::size_t cap) : p_(buf), cap_(cap) {}
  void bytes(const void* d, std::size_t n) {
    if (n > cap_ - used_) {
      full_ = true;
      return;
    }
    std::memcpy(p_ + used_, d, n);
    used_ += n;
  }
  template <class T>
  void put(T v) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof v);  // the platforms are little-endian
    bytes(b, sizeof b);
  }
  void text(const char* s) {
    const std::size_t n = std::min<std::size_t>(std::strlen(s), 255);
    put<uint8_t>(static_cast<uint8_t>(n));
    bytes(s, n);
  }
  std::size_t used() const { return used_; }
  std::size_t room() const { return cap_ - used_; }
  bool full() const { return full_; }

 private:
  uint8_t* p_;
  std::size_t cap_, used_ = 0;
  bool full_ = false;
};

class Reader {
 public:
  Reader(const uint8_t* buf, std::size_t len) : p_(buf), len_(len) {}
  template <class T>
  T get() {
    T v{};
    if (sizeof(T) > len_ - at_) {
      bad_ = true;
      return v;
    }
    std::memcpy(&v, p_ + at_, sizeof v);
    at_ += sizeof v;
    return v;
  }
  std::string text() {
    const std::size_t n = get<uint8_t>();
    if (n > len_ - at_) {
      bad_ = true;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(p_ + at_), n);
    at_ += n;
    return s;
  }
  bool bad() const { return bad_; }
  std::size_t left() const { return len_ - at_; }

 private:
  const uint8_t* p_;
  std::size_t len_, at_ = 0;
  bool bad_ = false;
};

inline bool tagIs(const uint8_t* d, std::size_t n, const char (&tag)[4]) { return n >= 4 && std::memcmp(d, tag, 4) == 0; }

}  // namespace zrn::diag
