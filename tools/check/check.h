// zrntelvo-check: runs the configuration loader alone (no sockets, no threads) on a
// cabin's files and hands back the log lines it produced.
#pragma once
#include <string>

namespace zrn::check {

// args: up to three paths (main, default, local); absent ones take the library's
// defaults. *log receives the logged lines, as the log file holds them (Windows-1252),
// without the clock prefix. True when the load succeeded.
bool runCheck(int argc, const char* const* argv, std::string* log);

}  // namespace zrn::check
