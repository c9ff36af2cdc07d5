// zrntelvo-check [main [default [local]]]
// Reads a cabin's configuration files as the library would at start, without opening a
// socket or starting a thread, prints the log lines of the load and exits 0 when the
// load succeeds, 1 when it fails.
#include <cstdio>
#include <string>

#include "check.h"

int main(int argc, char** argv) {
  if (argc > 4 || (argc > 1 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
    std::fputs("usage: zrntelvo-check [main [default [local]]]\n", argc > 4 ? stderr : stdout);
    return argc > 4 ? 2 : 0;
  }
  std::string log;
  const bool ok = zrn::check::runCheck(argc - 1, argv + 1, &log);
  std::fwrite(log.data(), 1, log.size(), stdout);
  std::fflush(stdout);
  std::fputs(ok ? "zrntelvo-check: configuration OK\n" : "zrntelvo-check: configuration FAILED\n", stderr);
  return ok ? 0 : 1;
}
