// Who the diagnostics channel sends to: the subscription protocol of
// run/diagnostics_wire.h ("Subscription"), kept apart from what the channel sends. A
// viewer on a loopback address is taken at once; any other must give the channel's token
// and confirm, with the cookie of a challenge, that it receives at the address it claims
// before anything larger than its subscribe is sent there. Each viewer has a byte budget
// a second; a full table refuses newcomers and tells them so. Used by the channel's
// thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "run/diagnostics_wire.h"

namespace zrn::diag {

class Viewers {
 public:
  Viewers();
  // The token remote viewers must give (empty: loopback viewers only) and the bytes that
  // must stay in each viewer's budget for what cannot wait (the catalogue, the figures).
  void configure(const std::string& token, std::size_t reserveBytes);

  // Takes every datagram waiting on the socket, answers the subscriptions, drops the
  // viewers silent for kSubscriberTimeoutMs and refills the budgets.
  void take(platform::Socket s, double nowMs, uint32_t generation);

  int count() const { return count_; }
  bool anyFresh() const;
  void clearFresh();
  // Sends to every viewer (only the fresh ones: those that have not had the catalogue)
  // whose budget holds the datagram and keep bytes more; the others skip it.
  void send(platform::Socket s, const uint8_t* data, std::size_t len, bool freshOnly, std::size_t keep);

  // A datagram that is neither a subscribe nor an unsubscribe goes to the handler, when one
  // is set (the channel's fleet part: run/diagnostics_fleet_publisher.h).
  using OtherFn = void (*)(void* ctx, const platform::Endpoint& from, const uint8_t* d, std::size_t n, double nowMs);
  void setOther(OtherFn fn, void* ctx) {
    other_ = fn;
    otherCtx_ = ctx;
  }
  // The viewers of the moment: their addresses and whether each is fresh; how many.
  int list(platform::Endpoint* to, bool* fresh, int cap) const;
  // Sends to the one viewer at that address, within its budget and keep bytes more; false
  // when no viewer is there.
  bool sendTo(platform::Socket s, const platform::Endpoint& to, const uint8_t* data, std::size_t len, std::size_t keep);

  // What the channel's tests and log may want to know.
  uint64_t refused() const { return refused_; }
  uint64_t challenged() const { return challenged_; }

 private:
  struct Viewer {
    platform::Endpoint to;
    double seenMs = 0;
    bool fresh = true;      // gets the catalogue at once
    bool loopback = false;  // on this PC: no token, no cookie
    uint64_t cookie = 0;    // what a remote viewer repeats in its subscribes
    double rate = 0, capacity = 0, budget = 0;
  };

  void onSubscribe(platform::Socket s, const platform::Endpoint& from, std::size_t requestLen,
                   const Subscription& sub, double nowMs, uint32_t generation);
  void onUnsubscribe(const platform::Endpoint& from, const uint8_t* d, std::size_t n);
  Viewer* find(const platform::Endpoint& e);
  Viewer* add(const platform::Endpoint& e, double nowMs, uint32_t bytesPerS);
  void setRate(Viewer& v, uint32_t bytesPerS) const;
  void refill(double nowMs);
  // Answers one datagram of requestLen bytes; an answer larger than that is not sent to an
  // address that has not confirmed it receives there.
  void reply(platform::Socket s, const platform::Endpoint& to, bool confirmed, std::size_t requestLen,
             const uint8_t* d, std::size_t n) const;
  void refuse(platform::Socket s, const platform::Endpoint& to, bool confirmed, std::size_t requestLen, Refusal why);
  void welcome(platform::Socket s, const Viewer& v, uint32_t generation) const;
  uint64_t cookieFor(const platform::Endpoint& e, uint64_t epoch) const;

  Viewer viewers_[kMaxSubscribers];
  int count_ = 0;
  std::string token_;
  std::size_t reserve_ = 0;
  uint64_t key_[2] = {};
  double lastRefillMs_ = -1;
  uint64_t refused_ = 0, challenged_ = 0;
  OtherFn other_ = nullptr;
  void* otherCtx_ = nullptr;
};

// True for 127.x.x.x (network byte order, as platform::Endpoint holds it): a viewer on
// this PC, since no network delivers such a source.
bool isLoopback(uint32_t addrNetworkOrder);
// Tests may use loopback-range addresses only: the one range they give here stands for
// the cabin network, its viewers beyond this PC. Prefix in network byte order, 0: none.
void setNetworkRangeForTests(uint32_t prefix, int bits) noexcept;

}  // namespace zrn::diag
