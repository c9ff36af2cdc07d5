// zrntelvo-check --devices: the joysticks plugged in, the index each would get, and the
// binding lines that tie an index to its device.
#pragma once
#include <string>
#include <vector>

namespace zrn::check {

// paths as for checkConfiguration; the bindings of the main file are used when it exists.
std::string deviceReport(const std::vector<std::string>& paths);

}  // namespace zrn::check
