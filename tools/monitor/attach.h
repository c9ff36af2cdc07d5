// zrntelvo-monitor --attach [HOST:]PORT --http [ADDR:]PORT: the dashboard of a cabin that
// another program (the simulator) runs, read over the library's diagnostics channel
// (DIAGNOSTICS_PORT). Read-only: the tester, calibration and capture are refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/monitor/dashboard.h"
#include "tools/monitor/stats.h"

namespace zrn::monitor {

// One module's figures as the channel's module datagram gives them.
struct AttachedModule {
  std::string name, address;
  int type = 0, link = 0;
  ModuleCounters c;
  double sinceMs = -1;
  float rttMedian = 0, rttWorst = 0;
  int rttSamples = 0;
};

// The attached dashboard's backend without its socket, for a program that receives the
// channel's datagrams itself (zrntelvo-agent): it takes those of one start (generation) of
// the library, read-only.
class AttachView : public DashBackend {
 public:
  // A datagram from the channel, on the program's thread.
  virtual void take(const uint8_t* d, std::size_t n, double now) = 0;
  // The catalogue of one generation is complete: the dashboard may be made.
  virtual bool ready() const = 0;
  virtual uint32_t generation() const = 0;
  // The last module figures that came (any thread).
  virtual std::vector<AttachedModule> moduleFigures() const = 0;
};
std::unique_ptr<AttachView> makeAttachView(double windowS);

// argv as main received it, "--attach" among the arguments. Exit codes: 0 ran, 1 no
// catalogue came from the channel or the server could not listen, 2 bad arguments.
int attachMain(int argc, char** argv);

}  // namespace zrn::monitor
