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
#include "zrntelvo.h"

namespace {

void usage(std::FILE* to) {
  std::fputs(
      "Usage: zrntelvo-check [--json] [MAIN [DEFAULT [LOCAL]]]\n"
      "  or:  zrntelvo-check --devices [MAIN [DEFAULT [LOCAL]]]\n"
      "  or:  zrntelvo-check --reference\n"
      "Reads a cabin's configuration as the library reads it at start, without opening a\n"
      "socket or starting a thread, prints the log lines of the load and the signal-map\n"
      "report, then explains them: every failure as FILE:LINE: error: [SECTION] KEY: what is\n"
      "wrong, warnings for what the loader accepts although it is most likely a mistake, and\n"
      "the table of declared modules. MAIN is the main configuration, DEFAULT and LOCAL its\n"
      "two overlay files (./ZRNTelvoConfig.ini, ./ZRNTelvoConfigDefault.ini and\n"
      "./ZRNTelvoConfigLocal.ini when not given).\n"
      "\n"
      "Options:\n"
      "  --json       print the findings and the module table as one JSON object\n"
      "  --devices    list the joysticks plugged in: the index each gets with the\n"
      "               configuration's bindings, name, vendor:product, serial, path, and\n"
      "               the JOYSTICKn_DEVICE lines to paste\n"
      "  --reference  print the reference of every section and key (docs/configuration.md)\n"
      "  -h, --help   print this help and exit\n"
      "  --version    print the version and exit\n"
      "\n"
      "Exit status:\n"
      "  0 the load succeeds (with warnings or without), 1 it fails, 2 bad arguments.\n",
      to);
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false, devices = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      usage(stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("zrntelvo-check %s\n", ZRNTELVO_VERSION_STRING);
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
    usage(stderr);
    return 2;
  }
  if (devices && json) {  // the device list is a table for a person, with lines to paste
    std::fputs("zrntelvo-check: --devices has no JSON form\n", stderr);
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
