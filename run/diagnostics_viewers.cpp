/*
 * Keeps the table of viewers and their byte budgets for one UDP socket. take() drains the socket,
 * routes each datagram to subscribe, unsubscribe or the other_ handler, then drops silent viewers
 * and refills budgets; send() and sendTo() spend those budgets. A remote viewer enters the table
 * only after its token and a cookie match, and the cookie is recomputed from its address, so an
 * unanswered challenge occupies no slot. Entries are packed in viewers_[0..count_), and removal
 * moves the last one into the gap, so a Viewer pointer must not be kept across a removal.
 */
#include "run/diagnostics_viewers.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>

namespace zrn::diag {
namespace {

namespace pf = zrn::platform;

constexpr double kCookieEpochMs = 10000;  // a challenge's cookie holds for 10 to 20 s

// b must stay within 1 to 63: a shift by 64 is undefined.
uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash-2-4 of 16 bytes: the cookie an off-path sender cannot guess.
uint64_t sipHash(const uint64_t key[2], const uint8_t (&m)[16]) {
  uint64_t v0 = 0x736f6d6570736575ull ^ key[0], v1 = 0x646f72616e646f6dull ^ key[1];
  uint64_t v2 = 0x6c7967656e657261ull ^ key[0], v3 = 0x7465646279746573ull ^ key[1];
  auto round = [&] {
    v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
    v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
  };
  for (int i = 0; i < 2; ++i) {
    uint64_t w;
    std::memcpy(&w, m + 8 * i, 8);
    v3 ^= w, round(), round(), v0 ^= w;
  }
  // SipHash's closing word carries the message length in its top byte; 16 bytes leave no remainder
  // to put below it.
  const uint64_t last = uint64_t{16} << 56;
  v3 ^= last, round(), round(), v0 ^= last;
  v2 ^= 0xff;
  round(), round(), round(), round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// Compares in time independent of where the texts differ.
bool sameToken(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

bool same(const pf::Endpoint& a, const pf::Endpoint& b) { return a.addr == b.addr && a.port == b.port; }

// Prefix and bit count share one atomic word, so a reader cannot pair the prefix of one call with
// the bits of another.
std::atomic<uint64_t> gTestRange{0};  // prefix << 8 | bits

uint32_t hostOrder(uint32_t addr) {
  uint8_t b[4];
  std::memcpy(b, &addr, 4);
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

}  // namespace

void setNetworkRangeForTests(uint32_t prefix, int bits) noexcept {
  gTestRange.store(prefix == 0 ? 0 : uint64_t{hostOrder(prefix)} << 8 | static_cast<uint64_t>(bits & 63));
}

bool isLoopback(uint32_t addr) {
  const uint32_t a = hostOrder(addr);
  if (const uint64_t r = gTestRange.load()) {
    const int bits = static_cast<int>(r & 63);
    const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
    if ((a & mask) == (static_cast<uint32_t>(r >> 8) & mask)) return false;
  }
  return a >> 24 == 127;
}

Viewers::Viewers() {
  // The cookies' key: from the system's random source, or at worst from the clock.
  uint64_t k[2] = {0, 0};
  try {
    std::random_device rd;
    for (uint64_t& x : k) x = (uint64_t{rd()} << 32) ^ rd();
  } catch (...) {
  }
  // The clock is mixed in even when the random source worked; if that source threw, k may still be
  // zero.
  const uint64_t t = static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  key_[0] = k[0] ^ t;
  key_[1] = k[1] ^ rotl(t, 29) ^ reinterpret_cast<uintptr_t>(this);
}

void Viewers::configure(const std::string& token, std::size_t reserveBytes) {
  token_ = token.substr(0, kMaxTokenBytes);
  reserve_ = reserveBytes;
}

uint64_t Viewers::cookieFor(const pf::Endpoint& e, uint64_t epoch) const {
  uint8_t m[16] = {};
  std::memcpy(m, &e.addr, 4);
  std::memcpy(m + 4, &e.port, 2);
  std::memcpy(m + 8, &epoch, 8);
  const uint64_t c = sipHash(key_, m);
  // 0 means "no cookie yet" in a subscribe, so a hash of 0 is moved to 1.
  return c == 0 ? 1 : c;
}

Viewers::Viewer* Viewers::find(const pf::Endpoint& e) {
  for (int k = 0; k < count_; ++k)
    if (same(viewers_[k].to, e)) return &viewers_[k];
  return nullptr;
}

void Viewers::setRate(Viewer& v, uint32_t bytesPerS) const {
  // A request of 0 or above the cap gets the cap. 1,000 is raised to 16,000, whose quarter second
  // is only 4,000 bytes, so the floor below then sets the capacity.
  double rate = bytesPerS == 0 || bytesPerS > kViewerBytesPerS ? kViewerBytesPerS : bytesPerS;
  if (rate < kMinViewerBytesPerS) rate = kMinViewerBytesPerS;
  v.rate = rate;
  // A quarter of a second's worth, and always room for what may not wait and one frame datagram.
  v.capacity = rate / 4;
  if (v.capacity < static_cast<double>(reserve_ + kMaxDatagram)) v.capacity = static_cast<double>(reserve_ + kMaxDatagram);
  if (v.budget > v.capacity) v.budget = v.capacity;
}

Viewers::Viewer* Viewers::add(const pf::Endpoint& e, double nowMs, uint32_t bytesPerS) {
  if (count_ >= kMaxSubscribers) return nullptr;
  Viewer& v = viewers_[count_++];
  // The slot may still hold a departed viewer; the reset also makes the newcomer fresh.
  v = Viewer{};
  v.to = e;
  v.seenMs = nowMs;
  v.loopback = isLoopback(e.addr);
  setRate(v, bytesPerS);
  v.budget = v.capacity;
  return &v;
}

void Viewers::reply(pf::Socket s, const pf::Endpoint& to, bool confirmed, std::size_t requestLen, const uint8_t* d,
                    std::size_t n) const {
  if (!confirmed && n > requestLen) return;  // no amplification towards an address that may be forged
  pf::socketSendTo(s, d, n, to);
}

void Viewers::refuse(pf::Socket s, const pf::Endpoint& to, bool confirmed, std::size_t requestLen, Refusal why) {
  uint8_t buf[96];
  Writer w(buf, sizeof buf);
  w.bytes(kRefused, 4);
  w.put<uint16_t>(kVersion);
  w.put<uint8_t>(static_cast<uint8_t>(why));
  w.text(refusalText(why));
  // Counted even when reply() withholds the answer for being longer than the request.
  refused_ += 1;
  reply(s, to, confirmed, requestLen, buf, w.used());
}

void Viewers::welcome(pf::Socket s, const Viewer& v, uint32_t generation) const {
  uint8_t buf[16];
  Writer w(buf, sizeof buf);
  w.bytes(kWelcome, 4);
  w.put<uint16_t>(kVersion);
  w.put<uint32_t>(generation);
  w.put<uint32_t>(static_cast<uint32_t>(v.rate));
  w.put<uint8_t>(static_cast<uint8_t>(count_));
  w.put<uint8_t>(static_cast<uint8_t>(kMaxSubscribers));
  // Bypasses reply()'s size check: callers welcome only loopback viewers or those whose cookie has
  // just matched.
  pf::socketSendTo(s, buf, w.used(), v.to);
}

void Viewers::onSubscribe(pf::Socket s, const pf::Endpoint& from, std::size_t n, const Subscription& sub, double now,
                          uint32_t generation) {
  const bool loopback = isLoopback(from.addr);
  if (sub.version != 1 && sub.version != kVersion) return refuse(s, from, loopback, n, Refusal::kVersion);
  Viewer* v = find(from);
  if (loopback) {
    // This PC's own: no token, no cookie, as version 1 had it.
    if (!v) {
      v = add(from, now, sub.bytesPerS);
      if (!v) return refuse(s, from, true, n, Refusal::kFull);
      if (sub.version == kVersion) welcome(s, *v, generation);
    } else if (sub.version == kVersion) {
      setRate(*v, sub.bytesPerS);
    }
    v->seenMs = now;
    return;
  }
  // From elsewhere: the whole padded version 2 subscribe, the token, then the cookie.
  if (sub.version != kVersion || n < kSubscribeBytes) return;
  if (token_.empty()) return refuse(s, from, false, n, Refusal::kLoopbackOnly);
  // A remote address already in the table has confirmed itself with a cookie, hence v != nullptr
  // as the confirmed flag.
  if (!sameToken(sub.token, token_)) return refuse(s, from, v != nullptr, n, Refusal::kToken);
  // The stored cookie stays good for as long as the viewer stays in the table, so later subscribes
  // need no new challenge when its epoch passes.
  if (v && sub.cookie == v->cookie) {
    v->seenMs = now;
    setRate(*v, sub.bytesPerS);
    return;
  }
  // At 25,000 ms the epoch is 2, and cookies of epochs 1 and 2 pass: one issued at 19,000 ms works
  // until 30,000 ms.
  const uint64_t epoch = static_cast<uint64_t>(now / kCookieEpochMs);
  const bool confirms = sub.cookie != 0 && (sub.cookie == cookieFor(from, epoch) || sub.cookie == cookieFor(from, epoch - 1));
  if (!confirms) {
    if (!v && count_ >= kMaxSubscribers) return refuse(s, from, false, n, Refusal::kFull);
    uint8_t buf[14];
    Writer w(buf, sizeof buf);
    w.bytes(kChallenge, 4);
    w.put<uint16_t>(kVersion);
    w.put<uint64_t>(cookieFor(from, epoch));
    challenged_ += 1;
    return reply(s, from, false, n, buf, w.used());
  }
  if (!v) {
    v = add(from, now, sub.bytesPerS);
    // The last slot may have gone to another viewer between the challenge and this answer.
    if (!v) return refuse(s, from, false, n, Refusal::kFull);
  } else {
    v->fresh = true;  // the same address and port, a viewer started anew
    setRate(*v, sub.bytesPerS);
  }
  v->cookie = sub.cookie;
  v->seenMs = now;
  welcome(s, *v, generation);
}

void Viewers::onUnsubscribe(const pf::Endpoint& from, const uint8_t* d, std::size_t n) {
  Viewer* v = find(from);
  if (!v) return;
  if (!v->loopback) {
    // Only the viewer itself, which knows its cookie, ends its subscription.
    Reader r(d, n);
    // Skips tag, version and flags; the cookie starts at byte 8.
    r.get<uint32_t>();
    r.get<uint16_t>();
    r.get<uint16_t>();
    const uint64_t cookie = r.get<uint64_t>();
    if (r.bad() || cookie != v->cookie) return;
  }
  *v = viewers_[--count_];
}

void Viewers::refill(double now) {
  // The first call only sets the time base. After that, 10 ms at 6,000,000 bytes a second adds
  // 60,000 bytes.
  const double dt = lastRefillMs_ < 0 ? 0 : (now - lastRefillMs_) / 1000.0;
  lastRefillMs_ = now;
  for (int k = 0; k < count_; ++k) {
    Viewer& v = viewers_[k];
    v.budget += v.rate * dt;
    if (v.budget > v.capacity) v.budget = v.capacity;
  }
}

void Viewers::take(pf::Socket s, double now, uint32_t generation) {
  uint8_t in[kSubscribeBytes + 64];
  // At most 64 datagrams a call, so a steady stream cannot hold the thread here; the rest wait for
  // the next call.
  for (int i = 0; i < 64; ++i) {
    pf::Endpoint from;
    const int got = pf::socketRecvFrom(s, in, sizeof in, &from, nullptr);
    // An oversized datagram, or an error left by an earlier send (a viewer gone), holds
    // up nothing behind it; only an empty queue ends the round.
    if (got < 0 && pf::socketLastError() == pf::kSocketWouldBlock) break;
    if (got < 0) continue;
    const std::size_t n = static_cast<std::size_t>(got);
    Subscription sub;
    if (readSubscribe(in, n, &sub))
      onSubscribe(s, from, n, sub, now, generation);
    else if (tagIs(in, n, kUnsubscribe))
      onUnsubscribe(from, in, n);
    else if (other_)
      other_(otherCtx_, from, in, n, now);
  }
  // k stays put after a removal, because the entry moved into the slot is still unchecked.
  for (int k = 0; k < count_;)
    if (now - viewers_[k].seenMs > kSubscriberTimeoutMs)
      viewers_[k] = viewers_[--count_];
    else
      ++k;
  refill(now);
}

bool Viewers::anyFresh() const {
  for (int k = 0; k < count_; ++k)
    if (viewers_[k].fresh) return true;
  return false;
}

void Viewers::clearFresh() {
  for (int k = 0; k < count_; ++k) viewers_[k].fresh = false;
}

void Viewers::send(pf::Socket s, const uint8_t* data, std::size_t len, bool freshOnly, std::size_t keep) {
  for (int k = 0; k < count_; ++k) {
    Viewer& v = viewers_[k];
    if (freshOnly && !v.fresh) continue;
    // keep is only held back, not charged: with 20,000 left, a 16,000-byte datagram and keep 5,000
    // is skipped.
    if (v.budget < static_cast<double>(len + keep)) continue;  // over its bytes a second: skipped
    v.budget -= static_cast<double>(len);
    pf::socketSendTo(s, data, len, v.to);
  }
}

int Viewers::list(pf::Endpoint* to, bool* fresh, int cap) const {
  int n = 0;
  for (int k = 0; k < count_ && n < cap; ++k, ++n) {
    to[n] = viewers_[k].to;
    fresh[n] = viewers_[k].fresh;
  }
  return n;
}

bool Viewers::sendTo(pf::Socket s, const pf::Endpoint& to, const uint8_t* data, std::size_t len, std::size_t keep) {
  Viewer* v = find(to);
  if (!v) return false;
  // True means the viewer exists, not that the datagram went out.
  if (v->budget < static_cast<double>(len + keep)) return true;  // over its bytes a second: skipped
  v->budget -= static_cast<double>(len);
  pf::socketSendTo(s, data, len, v->to);
  return true;
}

}  // namespace zrn::diag
