// zrntelvo-monitor --host: the monitor runs the cabin itself. It starts the library in its
// own process from a configuration, shows every module's link figures and every signal's
// reading, drives outputs from the keyboard or the command line, and can write the values
// to a CSV file and the traffic to a capture.
#pragma once

namespace zrn::monitor {

// argv as main received it, "--host" among the arguments. Exit codes: 0 ran, 1 the start
// failed (its code printed), 2 bad arguments or bad input.
int hostMain(int argc, char** argv);

}  // namespace zrn::monitor
