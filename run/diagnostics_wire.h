// The diagnostics channel's datagrams (UDP, little-endian), shared by the library that
// publishes and the monitor that watches. A viewer subscribes (see "Subscription" below)
// at least every kSubscribeEveryMs to the channel's port; the library then sends it the
// catalogue of signals (again every second), the module figures (4 times a second) and
// every cycle's frame, until it sends kUnsubscribe or falls silent. Each data datagram
// starts with its 4-byte tag and the start count ("generation"): a restarted library may
// have other signals.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace zrn::diag {

inline constexpr char kSubscribe[4] = {'Z', 'D', 'S', 'B'};    // see Subscription below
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

// ---- Subscription (protocol version 2) ----
//
// The channel listens on 127.0.0.1 unless DIAGNOSTICS_ADDRESS names another address.
//
// A viewer on the channel's own PC (a 127.x.x.x source) subscribes as version 1 did: the
// 4-byte kSubscribe alone, no token, and gets the data at once (kUnsubscribe alone leaves).
// It may send a version 2 subscribe as well, and then also gets kWelcome or kRefused.
//
// A viewer anywhere else sends a version 2 subscribe, always kSubscribeBytes long (zeros
// after the token):
//   tag, u16 version, u16 flags (0), u32 bytes a second it takes at most (0: the channel's
//   cap, kViewerBytesPerS), u64 cookie (0 until the channel gave one), u8 token length, token
// The token must be the channel's DIAGNOSTICS_TOKEN. The channel then answers with
// kChallenge to the address the subscribe came from, and takes nothing else from there:
// a forged source address gets that one small datagram and nothing more. The viewer
// proves that it receives there by subscribing again with the challenge's cookie, and
// keeps sending that cookie in every later subscribe and in its unsubscribe; only then
// does the channel send it anything larger than what it sent (every answer to an
// unconfirmed address is smaller than the subscribe).
//
//   kChallenge: tag, u16 version, u64 cookie                                      (14 bytes)
//   kWelcome:   tag, u16 version, u32 generation, u32 bytes a second granted, u8 viewers,
//               u8 slots                                                          (16 bytes)
//   kRefused:   tag, u16 version (the channel's), u8 reason (Refusal), u8 length, text
//   unsubscribe, version 2: tag, u16 version, u16 0, u64 cookie                   (16 bytes)
//
// Each viewer gets at most the bytes a second it was granted (kViewerBytesPerS or less):
// beyond them frames are skipped, which the viewer sees as gaps in the frame numbers.

inline constexpr uint16_t kVersion = 2;
inline constexpr char kChallenge[4] = {'Z', 'D', 'C', 'H'};
inline constexpr char kWelcome[4] = {'Z', 'D', 'O', 'K'};
inline constexpr char kRefused[4] = {'Z', 'D', 'N', 'O'};
inline constexpr std::size_t kSubscribeBytes = 128;
inline constexpr std::size_t kMaxTokenBytes = 64;
inline constexpr uint32_t kViewerBytesPerS = 6'000'000;  // 48 Mbit/s, enough for the largest cabin
inline constexpr uint32_t kMinViewerBytesPerS = 16'000;  // a smaller request is raised to this

enum class Refusal : uint8_t {
  kFull = 1,         // every viewer slot is taken
  kToken = 2,        // the token is missing or wrong
  kVersion = 3,      // the channel speaks another version (given in the datagram)
  kLoopbackOnly = 4  // no DIAGNOSTICS_TOKEN: the channel takes viewers on its own PC only
};

inline const char* refusalText(Refusal r) {
  switch (r) {
    case Refusal::kFull: return "all viewer slots taken";
    case Refusal::kToken: return "the token is missing or wrong (DIAGNOSTICS_TOKEN)";
    case Refusal::kVersion: return "the channel speaks another protocol version";
    case Refusal::kLoopbackOnly: return "the channel takes viewers on its own PC only (no DIAGNOSTICS_TOKEN)";
  }
  return "refused";
}

struct Subscription {
  uint16_t version = 1;       // 1: the bare 4-byte subscribe of loopback viewers
  uint32_t bytesPerS = 0;     // 0: the channel's cap
  uint64_t cookie = 0;        // 0: none yet
  std::string token;
};

// A version 2 subscribe into buf (kSubscribeBytes); its size.
inline std::size_t writeSubscribe(uint8_t* buf, const Subscription& s) {
  std::memset(buf, 0, kSubscribeBytes);
  Writer w(buf, kSubscribeBytes);
  w.bytes(kSubscribe, 4);
  w.put<uint16_t>(kVersion);
  w.put<uint16_t>(0);
  w.put<uint32_t>(s.bytesPerS);
  w.put<uint64_t>(s.cookie);
  const std::size_t n = std::min(s.token.size(), kMaxTokenBytes);
  w.put<uint8_t>(static_cast<uint8_t>(n));
  w.bytes(s.token.data(), n);
  return kSubscribeBytes;
}

// A subscribe of either version. False when it is none, or cut short.
inline bool readSubscribe(const uint8_t* d, std::size_t n, Subscription* out) {
  if (!tagIs(d, n, kSubscribe)) return false;
  *out = Subscription{};
  if (n == 4) return true;  // version 1
  Reader r(d, n);
  r.get<uint32_t>();
  out->version = r.get<uint16_t>();
  r.get<uint16_t>();
  out->bytesPerS = r.get<uint32_t>();
  out->cookie = r.get<uint64_t>();
  const std::size_t len = r.get<uint8_t>();
  if (r.bad() || len > r.left() || len > kMaxTokenBytes) return false;
  out->token.assign(reinterpret_cast<const char*>(d) + (n - r.left()), len);
  return true;
}

// A version 2 unsubscribe into buf (at least 16 bytes); its size.
inline std::size_t writeUnsubscribe(uint8_t* buf, uint64_t cookie) {
  Writer w(buf, 16);
  w.bytes(kUnsubscribe, 4);
  w.put<uint16_t>(kVersion);
  w.put<uint16_t>(0);
  w.put<uint64_t>(cookie);
  return w.used();
}

}  // namespace zrn::diag
