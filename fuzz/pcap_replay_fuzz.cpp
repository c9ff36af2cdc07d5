// Captures as the simulator's --replay reads them: the pcap reader on any file, then the
// module answers picked out for a cabin of three modules (two sharing an address).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/sim/pcap.h"
#include "tools/sim/sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::vector<zrn::sim::ModuleSpec> modules = [] {
    std::vector<zrn::sim::ModuleSpec> m(3);
    m[0].index = 0, m[0].type = 0, m[0].address = "127.0.0.2";
    m[1].index = 1, m[1].type = 3, m[1].address = "127.0.0.2";
    m[2].index = 2, m[2].type = 99, m[2].address = "127.0.0.3", m[2].port = 1705;
    return m;
  }();
  const std::string path = zrn::fuzz::folder().file("capture.pcap");
  zrn::fuzz::writeFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<zrn::sim::Datagram> capture;
  std::string error;
  const bool read = zrn::sim::readPcap(path, &capture, &error);
  if (read != error.empty()) {
    std::fprintf(stderr, "the reader answered %d with the reason \"%s\"\n", read, error.c_str());
    std::abort();
  }
  if (!read) return 0;
  const auto frames = zrn::sim::replayFrames(capture, modules);
  if (frames.size() > capture.size()) std::abort();
  for (const auto& f : frames)
    if (f.module < 0 || f.module > 2 || f.bytes.size() < 2) {
      std::fprintf(stderr, "replay frame of module %d with %zu bytes\n", f.module, f.bytes.size());
      std::abort();
    }
  return 0;
}
