#include "tests/support/peer_network.h"

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace zrn::test {
namespace {

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// 127.0.0.0/8 is local in every namespace: kept for 127.0.0.0/16 (the tests' own modules),
// so that 127.200.0.0/24 goes out on the pair, and loopback sources are routed there.
const char* kRoutes =
    "ip route del table local local 127.0.0.0/8 dev lo && ip route add table local local 127.0.0.0/16 dev lo src 127.0.0.1 && "
    "echo 1 > /proc/sys/net/ipv4/conf/all/route_localnet && echo 0 > /proc/sys/net/ipv4/conf/all/rp_filter";

}  // namespace

bool PeerNetwork::open(std::string* why) {
  if (geteuid() != 0 || !run("command -v ip")) return *why = "needs root and iproute2", false;
  // Only in a namespace of this process's own (tests/e2e/netns.cpp): the machine's is left alone.
  if (!run("test \"$(readlink /proc/self/ns/net)\" != \"$(readlink /proc/1/ns/net)\""))
    return *why = "this process shares the machine's network namespace", false;
  if (!run("ip link add zrnpeer0 type veth peer name zrnpeer1"))
    return *why = "cannot make a veth pair", false;
  bool ok = false;
  std::thread there([&] {
    // Moves this thread alone into a new namespace; the commands it starts are there too.
    if (unshare(CLONE_NEWNET) != 0) return;
    ns_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const long tid = syscall(SYS_gettid);
    ok = ns_ >= 0 && run("nsenter --net=/proc/" + std::to_string(getpid()) + "/ns/net ip link set zrnpeer1 netns " +
                         std::to_string(tid)) &&
         run(std::string("ip link set lo up && ") + kRoutes + " && ip addr add " + kThere +
             "/24 dev zrnpeer1 && echo 1 > /proc/sys/net/ipv4/conf/zrnpeer1/route_localnet && ip link set zrnpeer1 up");
  });
  there.join();
  if (!ok) return *why = "cannot set up the other namespace", false;
  if (!run(std::string(kRoutes) + " && ip addr add " + kHere +
           "/24 dev zrnpeer0 && echo 1 > /proc/sys/net/ipv4/conf/zrnpeer0/route_localnet && ip link set zrnpeer0 up"))
    return *why = "cannot set up this namespace's end", false;
  return true;
}

PeerNetwork::~PeerNetwork() {
  run("ip link del zrnpeer0");
  if (ns_ >= 0) ::close(ns_);
}

platform::Socket PeerNetwork::socketThere(uint16_t port) const {
  platform::Socket s = platform::kInvalidSocket;
  std::thread there([&] {
    if (ns_ < 0 || setns(ns_, CLONE_NEWNET) != 0) return;
    uint32_t addr = 0;
    platform::parseIPv4(kThere, &addr);
    s = platform::udpSocket();
    if (s != platform::kInvalidSocket &&
        (!platform::socketNonBlocking(s) || !platform::socketBind(s, platform::Endpoint{addr, port}))) {
      platform::socketClose(s);
      s = platform::kInvalidSocket;
    }
  });
  there.join();
  return s;
}

}  // namespace zrn::test
#else
namespace zrn::test {
PeerNetwork::~PeerNetwork() = default;
bool PeerNetwork::open(std::string* why) { return *why = "Linux only", false; }
platform::Socket PeerNetwork::socketThere(uint16_t) const { return platform::kInvalidSocket; }
}  // namespace zrn::test
#endif
