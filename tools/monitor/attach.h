// zrntelvo-monitor --attach [HOST:]PORT --http [ADDR:]PORT: the dashboard of a cabin that
// another program (the simulator) runs, read over the library's diagnostics channel
// (DIAGNOSTICS_PORT). Read-only: the tester, calibration and capture are refused.
#pragma once

namespace zrn::monitor {

// argv as main received it, "--attach" among the arguments. Exit codes: 0 ran, 1 no
// catalogue came from the channel or the server could not listen, 2 bad arguments.
int attachMain(int argc, char** argv);

}  // namespace zrn::monitor
