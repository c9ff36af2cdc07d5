// zrntelvo-monitor [--once] [--timeout S] [--port P]: the calibrator tool's counterpart.
// Listens for the library's calibrator reports and shows every signal with its electrical
// reading and its value, refreshed with each report (every 100 ms).
// zrntelvo-monitor --host CONFIG [options]: runs the cabin itself (tools/monitor/host.h).
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "tools/monitor/attach.h"
#include "tools/monitor/host.h"
#include "tools/monitor/http_server.h"
#include "zrntelvo.h"

namespace {

using zrn::monitor::parseNumber;

namespace pf = zrn::platform;

// A report is three tables one after another: 400 names of 50 bytes, 400 readings and 400 values
// of 4 bytes each. That gives 20000 + 1600 + 1600 = 23200 bytes, with the readings from byte 20000
// and the values from 21600. A change to one constant has to keep this sum.
constexpr int kSlots = 400;
constexpr int kNameSlot = 50;
constexpr int kReportSize = 23200;
constexpr int kReadings = kSlots * kNameSlot;
constexpr int kValues = kReadings + kSlots * 4;

// The one type a signal handler may portably write; volatile makes the loop in main read it afresh
// each time.
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

// Builds the number from little-endian bytes, whatever the machine's byte order or the pointer's
// alignment. The bytes 00 00 80 3F become 0x3F800000, which is 1.0.
float floatAt(const uint8_t* p) {
  uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// The table of one report: slots up to the first empty name (or all 400).
std::string table(const uint8_t* r, int* count) {
  std::string out;
  char line[128];
  std::snprintf(line, sizeof line, "%-50s %12s %12s\n", "SIGNAL", "READING", "VALUE");
  out += line;
  int n = 0;
  for (; n < kSlots; ++n) {
    const char* name = reinterpret_cast<const char*>(r + n * kNameSlot);
    if (name[0] == '\0') break;
    // A name may fill all 50 bytes and leave no room for a terminator, so it is copied and ended
    // here before it is printed.
    char shown[kNameSlot + 1];
    std::memcpy(shown, name, kNameSlot);
    shown[kNameSlot] = '\0';
    // Slot 2 has its name at byte 100, its reading at 20008 and its value at 21608.
    std::snprintf(line, sizeof line, "%-50s %12.4f %12.4f\n", shown, floatAt(r + kReadings + 4 * n),
                  floatAt(r + kValues + 4 * n));
    out += line;
  }
  *count = n;
  return out;
}

void usage(std::FILE* to) {
  std::fprintf(to,
               "Usage: zrntelvo-monitor [--once] [--timeout SECONDS] [--port PORT]\n"
               "  or:  zrntelvo-monitor --host CONFIG [options]\n"
               "  or:  zrntelvo-monitor --attach [HOST:]PORT --http [ADDR:]PORT [options]\n"
               "Without --host or --attach: listens for the library's calibrator reports and shows\n"
               "every signal's name, reading and value as a table, refreshed with each report.\n"
               "  --once             print one report and exit (1 when none comes within the timeout)\n"
               "  --timeout SECONDS  give up after that long without a report (default with --once: 5)\n"
               "  --port PORT        UDP port to listen on (default 1512)\n"
               "  --allow-host NAME  (with a dashboard) a name it answers to besides its address and localhost\n"
               "  -h, --help         print this help (the --host and --attach options below) and exit\n"
               "  --version          print the version and exit\n");
}

// The whole help: this mode's, then the options of --host and --attach as they print them.
void fullHelp(char* program) {
  usage(stdout);
  // A writable array, since argv's type is char* and a string literal is const.
  char help[] = "--help";
  char* args[] = {program, help, nullptr};
  std::fputs("\n", stdout);
  zrn::monitor::hostMain(2, args);
  std::fputs("\n", stdout);
  zrn::monitor::attachMain(2, args);
}

}  // namespace

int main(int argc, char** argv) {
  // Only when it is the sole argument; beside others it is left to the chosen mode.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("zrntelvo-monitor %s\n", ZRNTELVO_VERSION_STRING);
    return 0;
  }
  // --allow-host NAME (any mode with a dashboard): taken out before the modes read theirs.
  int kept = 1;
  // Closes the gaps in place: kept never passes i, so only entries already read are overwritten.
  // "--allow-host lab --once" leaves "--once" as argv[1] and argc 2. Without a name after it the
  // option stays in the list.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--allow-host") == 0 && i + 1 < argc) {
      zrn::monitor::allowHostName(argv[++i]);
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  // argc has not grown, so this writes at most the place of the old terminator.
  argv[argc] = nullptr;
  // The mode is found wherever its option stands, and --host wins when both are given.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--host") == 0) return zrn::monitor::hostMain(argc, argv);
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--attach") == 0) return zrn::monitor::attachMain(argc, argv);
  bool once = false;
  double timeoutS = 0;
  int port = 1512;
  double portArg = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--once") {
      once = true;
      // Keeps a timeout given before --once; one given after it replaces the 5.
      if (timeoutS == 0) timeoutS = 5;
    } else if (a == "--timeout" && i + 1 < argc && parseNumber(argv[i + 1], 0, 1e6, &timeoutS)) {
      ++i;
    } else if (a == "--port" && i + 1 < argc && parseNumber(argv[i + 1], 1, 65535, &portArg) &&
               portArg == static_cast<int>(portArg)) {
      // The comparison above turns away a fraction such as 1512.5. A value that fails its check
      // falls through to the usage text and exit code 2.
      port = static_cast<int>(portArg);
      ++i;
    } else if (a == "-h" || a == "--help") {
      fullHelp(argv[0]);
      return 0;
    } else {
      usage(stderr);
      return 2;
    }
  }
  pf::socketsInit();
  pf::Socket s = pf::udpSocket();
  // Non-blocking, so the loop below can look at gStop and the deadline while nothing arrives.
  if (s == pf::kInvalidSocket || !pf::socketNonBlocking(s)) {
    std::fprintf(stderr, "zrntelvo-monitor: cannot create a socket\n");
    return 1;
  }
  // Has to come before the bind, which is when the option counts.
  pf::socketReuseAddress(s);
  if (!pf::socketBind(s, pf::Endpoint{0, static_cast<uint16_t>(port)})) {
    std::fprintf(stderr, "zrntelvo-monitor: cannot listen on UDP port %d (error %d)\n", port, pf::socketLastError());
    return 1;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  // 16 bytes more than a report, so a longer datagram is not cut down to exactly 23200 bytes and
  // taken for one.
  static uint8_t buf[kReportSize + 16];
  // 0 means no deadline. The time runs from here and a report does not extend it.
  const double end = timeoutS > 0 ? pf::processClockMs() + timeoutS * 1000 : 0;
  int reports = 0;
  int rc = 0;
  while (!gStop) {
    char from[16];
    int n = pf::socketRecvFrom(s, buf, sizeof buf, nullptr, from);
    if (n < 0) {
      if (end != 0 && pf::processClockMs() > end) {
        // A run that has shown reports ends with 0 at its deadline; with --once, or without a
        // single report, it is a failure.
        if (once || reports == 0) {
          std::fprintf(stderr, "zrntelvo-monitor: no report within %.1f s\n", timeoutS);
          rc = 1;
        }
        break;
      }
      // Short enough for a quick reaction to a signal, and it keeps the wait from using a whole
      // core.
      pf::sleepMs(10);
      continue;
    }
    if (n != kReportSize) continue;  // not a calibrator report
    ++reports;
    int count = 0;
    std::string t = table(buf, &count);
    if (once) {
      std::printf("report from %s: %d signals\n%s", from, count, t.c_str());
      break;
    }
    // Home the cursor and clear the screen, then the fresh table.
    std::printf("\x1b[H\x1b[2Jreport %d from %s: %d signals\n%s", reports, from, count, t.c_str());
    // Shows the table at once even when stdout is buffered, as it is into a pipe.
    std::fflush(stdout);
  }
  pf::socketClose(s);
  return rc;
}
