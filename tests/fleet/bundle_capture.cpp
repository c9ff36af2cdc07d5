// Reads a capture with the project's pcap reader and prints, per address, the datagrams it
// sent and received and the capture's span: the fleet test's look into a support bundle.
//   zrn_fleet_capture FILE.pcap  ->  {"span": s, "addresses": {"127.0.0.3": {"to": n, "from": n}}}
#include <cstdio>
#include <map>
#include <string>

#include "tools/sim/pcap.h"

namespace {
std::string dotted(uint32_t a) {
  const auto* b = reinterpret_cast<const unsigned char*>(&a);  // network byte order
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zrn_fleet_capture FILE.pcap\n");
    return 2;
  }
  std::vector<zrn::sim::Datagram> d;
  std::string error;
  if (!zrn::sim::readPcap(argv[1], &d, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::map<std::string, std::pair<long, long>> counts;  // to, from
  for (const auto& x : d) {
    counts[dotted(x.dstAddr)].first += 1;
    counts[dotted(x.srcAddr)].second += 1;
  }
  const double span = d.empty() ? 0 : (d.back().timeUs - d.front().timeUs) / 1e6;
  std::printf("{\"datagrams\": %zu, \"span\": %.3f, \"addresses\": {", d.size(), span);
  const char* sep = "";
  for (const auto& [a, c] : counts) {
    std::printf("%s\"%s\": {\"to\": %ld, \"from\": %ld}", sep, a.c_str(), c.first, c.second);
    sep = ", ";
  }
  std::printf("}}\n");
  return 0;
}
