// zrntelvo-check [--json | --devices] [main [default [local]]] | --reference
// Reads a cabin's configuration files as the library would at start, without opening a
// socket or starting a thread, prints the log lines of the load, then what they mean: each
// failure with its file, line, section and key, warnings for what the loader accepts
// although it is most likely a mistake, and the table of declared modules. Exits 0 when
// the load succeeds (warnings or not), 1 when it fails, 2 for bad arguments. --devices
// lists the joysticks plugged in instead (tools/check/devices.h); --reference prints the
// configuration reference (docs/configuration.md).
#include <cstdio>
#include <string>
#include <vector>

#include "check.h"
#include "devices.h"

int main(int argc, char** argv) {
  bool json = false, devices = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::fputs("usage: zrntelvo-check [--json | --devices] [main [default [local]]] | --reference\n", stdout);
      return 0;
    }
    if (a == "--reference") {
      std::string doc, problems;
      const bool done = zrn::check::configurationReference(&doc, &problems);
      std::fwrite(doc.data(), 1, doc.size(), stdout);
      std::fputs(problems.c_str(), stderr);
      return done ? 0 : 1;
    }
    if (a == "--json") {
      json = true;
    } else if (a == "--devices") {
      devices = true;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "zrntelvo-check: unknown option %s\n", a.c_str());
      return 2;
    } else {
      paths.push_back(a);
    }
  }
  if (paths.size() > 3) {
    std::fputs("usage: zrntelvo-check [--json | --devices] [main [default [local]]] | --reference\n", stderr);
    return 2;
  }
  if (devices) {
    const std::string out = zrn::check::deviceReport(paths);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  const zrn::check::Report r = zrn::check::checkConfiguration(paths);
  const std::string out = json ? zrn::check::formatJson(r) : zrn::check::utf8FromCp1252(r.log + zrn::check::formatText(r));
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  std::fputs(r.ok ? "zrntelvo-check: configuration OK\n" : "zrntelvo-check: configuration FAILED\n", stderr);
  return r.ok ? 0 : 1;
}
