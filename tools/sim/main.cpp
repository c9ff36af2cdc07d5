// zrntelvo-sim CONFIG [options]: emulates every module the cabin configuration declares.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "tools/sim/pcap.h"
#include "tools/sim/sim.h"
#include "zrntelvo.h"

namespace {

// Turns the command line into a running set of simulated modules and keeps them up until something
// ends the run. The configuration is read first, because module numbers in the options are checked
// against the modules it declares. Faults are gathered per module while the options are parsed and
// handed to the simulator in one pass before it starts. After that main only polls: every 50 ms it
// looks at the stop flag, the time limit and the state of a replay, and prints the outputs when a
// second has passed.
volatile std::sig_atomic_t gStop = 0;
// A handler may do very little, so it only sets the flag; the loop in main sees it at its next
// pass and shuts down in the normal way.
void onSignal(int) { gStop = 1; }

void usage(std::FILE* to) {
  std::fprintf(to,
               "Usage: zrntelvo-sim CONFIG [options]\n"
               "Emulates every module the cabin configuration CONFIG declares, reading the file as\n"
               "the library accepts it: physical modules answer on their address, port 1234,\n"
               "VIRTUAL modules on their own port (a FAKE module needs no valid address). Their\n"
               "inputs change by a built-in scenario unless --fixed; faults are injected per module\n"
               "number M, from 0.\n"
               "\n"
               "Options:\n"
               "  --print            print the outputs of every module once a second: the fields of\n"
               "                     the frame, then [NAME=value ...] by the configuration's names\n"
               "                     (values on the wire: an inverted output shows its wire bit)\n"
               "  --replay FILE      answer with the module answers of a capture (pcap as the\n"
               "                     monitor records it, or pcapng): each recorded answer goes out\n"
               "                     once the modules have received the host frame it followed in\n"
               "                     the recording, so losses, doubles and delays come again at any\n"
               "                     pace of the host (a capture without the host's frames is played\n"
               "                     by its clock from the host's first frame); ends 1 s after the\n"
               "                     last answer, or 1 s after the host's last frame when the host\n"
               "                     stops first\n"
               "  --seconds N        stop after N seconds (default: run until Ctrl-C)\n"
               "  --fixed            no scenario: inputs stay 0\n"
               "  --drop M SHARE     module M leaves that share (0..1) of frames unanswered\n"
               "  --delay M MS       module M answers MS milliseconds late\n"
               "  --silent M         module M answers nothing\n"
               "  --wrong-address M  module M answers from another address\n"
               "  --short M          module M answers with short datagrams\n"
               "  --garbage M        module M answers with random bytes\n"
               "  --duplicate M N    module M sends every answer N more times\n"
               "  -h, --help         print this help and exit\n"
               "  --version          print the version and exit\n"
               "\n"
               "Exit status:\n"
               "  0 ran, 1 the configuration or the capture cannot be used or a socket cannot be\n"
               "  bound, 2 bad arguments.\n");
}

// The whole argument as a number within [lo, hi]; anything else ends the program.
double number(const char* text, double lo, double hi, const char* what, bool whole = false) {
  // strtod leaves end at the first character it did not take: "12x" stops at the x and is refused,
  // and an empty argument leaves end at text.
  char* end = nullptr;
  double v = text ? std::strtod(text, &end) : 0;
  // The range test is written as a negated "inside" so that NaN, for which both comparisons are
  // false, is refused too. It also comes before the whole-number test, so the cast to long long
  // only sees values within [lo, hi]. With whole set, 2 and 2e0 pass and 2.5 does not.
  if (!text || end == text || *end != '\0' || !(v >= lo && v <= hi) ||
      (whole && v != static_cast<double>(static_cast<long long>(v)))) {
    std::fprintf(stderr, "zrntelvo-sim: bad %s: %s\n", what, text ? text : "(missing)");
    std::exit(2);
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  // Help and version are answered before the configuration is touched, so they work without one.
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    usage(stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("zrntelvo-sim %s\n", ZRNTELVO_VERSION_STRING);
    return 0;
  }
  // The configuration must come first: an option in its place gives the usage text and status 2.
  if (argc < 2 || argv[1][0] == '-') {
    usage(stderr);
    return 2;
  }
  std::vector<zrn::sim::ModuleSpec> modules;
  std::string error;
  if (!zrn::sim::readModules(argv[1], &modules, &error)) {
    std::fprintf(stderr, "zrntelvo-sim: %s\n", error.c_str());
    return 1;
  }
  zrn::sim::Simulator sim(modules);
  bool print = false;
  bool replaying = false;
  long long replayEndUs = 0;
  double seconds = 0;
  // With three modules, 0, 1 and 2 pass, while 3, -1 and 1.5 end the program with status 2. An
  // index past the last argument becomes a null text, which number() reports as missing; that is
  // why --silent and the other options taking only M need no count check of their own.
  auto moduleArg = [&](int i) {
    const char* text = i < argc ? argv[i] : nullptr;
    return static_cast<int>(number(text, 0, sim.moduleCount() - 1, "module number", true));
  };
  // One entry per module, so that several options for the same module add up: --drop 1 0.5 and
  // --delay 1 20 both stay in force for module 1.
  std::vector<zrn::sim::Faults> faults(modules.size());
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--print") {
      print = true;
    } else if (a == "--seconds" && i + 1 < argc) {
      seconds = number(argv[++i], 0, 1e7, "seconds");
    } else if (a == "--replay" && i + 1 < argc) {
      std::vector<zrn::sim::Datagram> capture;
      if (!zrn::sim::readPcap(argv[++i], &capture, &error)) {
        std::fprintf(stderr, "zrntelvo-sim: %s\n", error.c_str());
        return 1;
      }
      auto frames = zrn::sim::replayFrames(capture, modules);
      // A capture can be well formed and still hold nothing from these modules; that is an error
      // here, since the replay would have nothing to send.
      if (frames.empty()) {
        std::fprintf(stderr, "zrntelvo-sim: %s holds no answer of the modules of %s\n", argv[i], argv[1]);
        return 1;
      }
      replayEndUs = frames.back().atUs;
      // The count and the length are printed before the frames are moved into the simulator, as
      // the vector's contents are given away there.
      std::printf("zrntelvo-sim: replaying %d answers (%.1f s) from %s\n", static_cast<int>(frames.size()), replayEndUs / 1e6, argv[i]);
      sim.setReplay(std::move(frames));
      replaying = true;
    } else if (a == "--fixed") {
      sim.setScenario(false);
    } else if (a == "--drop" && i + 2 < argc) {
      // The module number is read in a statement of its own. In an assignment the right side is
      // evaluated first, so a single expression with two ++i would take the share before the
      // module.
      int m = moduleArg(++i);
      faults[static_cast<std::size_t>(m)].dropShare = number(argv[++i], 0, 1, "share");
    } else if (a == "--delay" && i + 2 < argc) {
      int m = moduleArg(++i);
      faults[static_cast<std::size_t>(m)].delayMs = static_cast<int>(number(argv[++i], 0, 60000, "delay", true));
    } else if (a == "--silent") {
      faults[static_cast<std::size_t>(moduleArg(++i))].silent = true;
    } else if (a == "--wrong-address") {
      faults[static_cast<std::size_t>(moduleArg(++i))].wrongAddress = true;
    } else if (a == "--short") {
      faults[static_cast<std::size_t>(moduleArg(++i))].shortFrames = true;
    } else if (a == "--garbage") {
      faults[static_cast<std::size_t>(moduleArg(++i))].garbage = true;
    } else if (a == "--duplicate" && i + 2 < argc) {
      int m = moduleArg(++i);
      faults[static_cast<std::size_t>(m)].duplicates = static_cast<int>(number(argv[++i], 0, 100, "copies", true));
    } else if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    } else {
      // Unknown options end up here, and so do options such as --seconds or --drop whose values
      // are missing, because their count check fails above.
      usage(stderr);
      return 2;
    }
  }
  for (int m = 0; m < sim.moduleCount(); ++m) sim.setFaults(m, faults[static_cast<std::size_t>(m)]);
  if (!sim.start(&error)) {
    std::fprintf(stderr, "zrntelvo-sim: %s\n", error.c_str());
    return 1;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::printf("zrntelvo-sim: %d modules from %s\n", sim.moduleCount(), argv[1]);
  for (int m = 0; m < sim.moduleCount(); ++m) {
    const auto& s = sim.module(m);
    std::printf("  module %d %s type %d at %s:%d\n", s.index, s.name.c_str(), s.type, s.address.c_str(), s.port);
  }
  // Output to a pipe or file is buffered, so without the flush a reader waiting for the module
  // list would not see it while the simulator runs.
  std::fflush(stdout);
  // Zero stands for no limit, so --seconds 0 runs as if the option were not given.
  const double end = seconds > 0 ? zrn::platform::processClockMs() + seconds * 1000 : 0;
  double nextPrint = zrn::platform::processClockMs() + 1000;
  double replayStop = 0;
  while (!gStop && (end == 0 || zrn::platform::processClockMs() < end)) {
    zrn::platform::sleepMs(50);
    // An explicit --seconds takes over from the automatic end, so a replay then lasts until that
    // time.
    if (replaying && seconds == 0) {
      // The stop time is set once, when the replay is first seen done; the test for 0 keeps later
      // passes from pushing it further away.
      if (sim.replayDone() && replayStop == 0) replayStop = zrn::platform::processClockMs() + 1000;
      if (replayStop != 0 && zrn::platform::processClockMs() >= replayStop) break;
      // The host stopped before the recording did: the answers left wait for its frames.
      if (!sim.replayDone() && sim.hostQuietFor(1000)) break;
    }
    if (print && zrn::platform::processClockMs() >= nextPrint) {
      // Adding to the planned time, not to the current one, keeps the polling delay from building
      // up: a line due at 1000 ms but printed at 1040 ms is still followed by one due at 2000 ms.
      nextPrint += 1000;
      std::printf("%s\n", sim.describe().c_str());
      std::fflush(stdout);
    }
  }
  sim.stop();
  std::printf("zrntelvo-sim: stopped\n%s", sim.describe().c_str());
  return 0;
}
