// A second network namespace joined to this test process's own by a veth pair: a PC on
// the cabin network, for tests of what listens beyond loopback. Tests may use loopback-range
// addresses only, so the pair carries 127.200.0.0/24 (the kernel told to route it there):
// this namespace is kHere, the other kThere. Linux, as root, with iproute2; elsewhere open
// fails and the test skips.
#pragma once
#include <string>

#include "platform/platform.h"

namespace zrn::test {

class PeerNetwork {
 public:
  static constexpr const char* kHere = "127.200.0.1";
  static constexpr const char* kThere = "127.200.0.2";

  PeerNetwork() = default;
  ~PeerNetwork();
  PeerNetwork(const PeerNetwork&) = delete;
  PeerNetwork& operator=(const PeerNetwork&) = delete;

  // Makes the namespace and the pair; false with a reason when it cannot.
  bool open(std::string* why);
  // A non-blocking UDP socket of the other namespace, bound to kThere (port 0: any).
  platform::Socket socketThere(uint16_t port = 0) const;

 private:
  int ns_ = -1;  // the other namespace
};

}  // namespace zrn::test
