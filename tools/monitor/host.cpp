/*
 * Runs a cabin inside this process and shows, logs and drives it from one main loop. The arguments
 * are checked first, then a dry load tests the outputs to be held, and only after that is the
 * cabin started. The loop writes CSV rows, samples counters, repeats held outputs, takes typed
 * lines, drains the recorder and redraws the page, the timed steps each on a deadline of their
 * own. The keyboard thread hands its lines over through a locked queue, and the dashboard reaches
 * the cabin through the backend. Shutdown runs from the server inwards to the cabin, then closes
 * the files.
 */
#include "tools/monitor/host.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "config/loader.h"
#include "core/analog.h"
#include "core/records.h"
#include "core/state.h"
#include "platform/platform.h"
#include "tools/monitor/cabin_view.h"
#include "tools/monitor/dashboard.h"
#include "tools/monitor/http_server.h"
#include "tools/monitor/live_backend.h"
#include "run/lifecycle.h"
#include "tools/monitor/stats.h"
#include "tools/monitor/typed.h"
#include "zrntelvo.h"

namespace zrn::monitor {
namespace {

namespace pf = zrn::platform;

// Set by the signal handler and by a typed q, read by the main loop. A handler may portably do
// little more than write such a flag, so all cleanup is left to the code after the loop.
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

// An empty csv, record or http leaves that feature off, and seconds at 0 means no time limit.
// Screen keeps a reference to this object, so it has to outlive the screen.
struct Options {
  std::string config, defaultConfig = "./ZRNTelvoConfigDefault.ini", localConfig = "./ZRNTelvoConfigLocal.ini";
  std::string filter;
  std::vector<std::pair<std::string, std::string>> sets;
  std::string csv, record;
  double rateHz = 100;
  double seconds = 0;
  double windowS = 5;
  std::string http;  // [ADDR:]PORT of the dashboard, empty: none
};

void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: zrntelvo-monitor --host CONFIG [options]\n"
               "  runs the cabin of CONFIG in this process and shows it live\n"
               "  --default FILE     the default overlay file (default ./ZRNTelvoConfigDefault.ini)\n"
               "  --local FILE       the local overlay file (default ./ZRNTelvoConfigLocal.ini)\n"
               "  --filter PATTERN   show only signals whose name matches (* and ?, any case)\n"
               "  --set NAME=VALUE   drive an output and hold it (repeatable); text for CHAR outputs\n"
               "  --csv FILE         write every signal's value with a time column\n"
               "  --rate HZ          CSV rows per second (default 100)\n"
               "  --record FILE      capture the cabin's datagrams in a pcap file\n"
               "  --window SECONDS   span of the per-module rates and loss (default 5)\n"
               "  --seconds N        stop after N seconds (default: until Ctrl-C or \"q\")\n"
               "  --http [ADDR:]PORT serve the dashboard there (address 127.0.0.1 unless given);\n"
               "                     its URL with the write token is printed at start\n"
               "  --allow-host NAME  a name the dashboard answers to besides its address and localhost\n"
               "  keys, one line each: NAME=VALUE drives an output, /PATTERN filters, q quits\n"
               "  exit: 0 ran, 1 the start failed (its code is printed), 2 bad arguments or input\n");
}

// The whole text has to be a number from lo to hi: "5x" fails because parsing stops at the x, and
// NaN fails because the range test refuses whatever does not compare as inside. On failure *out
// keeps its old value.
bool number(const std::string& text, double lo, double hi, double* out) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end == text.c_str() || *end != '\0' || !(v >= lo && v <= hi)) return false;
  *out = v;
  return true;
}

// A held output: what the user asked for, applied again and again until changed.
struct Hold {
  std::string name, value;
  bool text = false;
  float number = 0;
};

// Checks NAME=VALUE against the loaded cabin. Empty on success, else what is wrong.
std::string parseHold(const std::string& name, const std::string& value, Hold* out) {
  // The name is looked up in the cabin loaded at that moment, which is why hostMain parses the
  // --set values for the dry load and again after the start. *out is written only once the checks
  // have passed, so a refused line leaves it as it was.
  SignalRecord* r = cabin.signals.find(name);
  if (!r || r->signalType == kFree) return "unknown signal " + name;
  if (!isOutput(r->signalType)) return name + " is an input (" + kindName(r->signalType) + "), not an output";
  Hold h;
  h.name = r->name;
  h.value = value;
  h.text = isText(r->signalType);
  if (!h.text) {
    double v = 0;
    if (!number(value, -1e9, 1e9, &v)) return "bad value for " + name + ": " + value;
    h.number = static_cast<float>(v);
  }
  *out = h;
  return {};
}

void apply(const Hold& h) {
  if (h.text)
    setValueChar_ZRNTelvo(h.name.c_str(), h.value.c_str());
  else
    setValue_ZRNTelvo(h.name.c_str(), h.number);
}

// Lines typed at the terminal, handed over to the main loop.
class Keyboard {
 public:
  // The reader stays blocked in a read until the process ends; it is never joined.
  void start() {
    int code = 0;
    pf::threadCreate(&thread_, &Keyboard::run, this, &code);
  }
  // Does not wait for typing: with no line queued it returns false at once, so the main loop can
  // poll it on every pass.
  bool next(std::string* line) {
    pf::LockGuard g(mu_);
    if (lines_.empty()) return false;
    *line = lines_.front();
    lines_.pop_front();
    return true;
  }

 private:
  static void run(void* self) {
    auto* k = static_cast<Keyboard*>(self);
    // The lock is taken only after getline has returned; held across the read, it would block the
    // main loop in next() until somebody typed a line. The thread ends at end of input.
    for (std::string line; std::getline(std::cin, line);) {
      pf::LockGuard g(k->mu_);
      k->lines_.push_back(line);
    }
  }
  pf::Mutex mu_;
  std::deque<std::string> lines_;
  pf::Thread thread_;
};

// Per-module samples over the last window, for rates and the loss share.
struct Sample {
  double t = 0;
  ModuleCounters c;
};

// Turns counter samples into the text tables of the terminal page and the closing summary.
// sample() has to run at least once before modules(), which reads the front and back of each
// module's history and must not find it empty.
class Screen {
 public:
  Screen(const Options& o, int modules) : o_(o), history_(static_cast<std::size_t>(modules)), first_(static_cast<std::size_t>(modules)) {}

  void sample(double now) {
    for (std::size_t m = 0; m < history_.size(); ++m) {
      Sample s{now, readCounters(static_cast<int>(m))};
      if (first_[m].t == 0) first_[m] = s;
      auto& h = history_[m];
      // With a 5 s window a front entry 5.25 s old is dropped. Two entries stay however old they
      // are, so that a slow loop still has a difference to compute rates from.
      h.push_back(s);
      while (h.size() > 2 && now - h.front().t > o_.windowS * 1000) h.pop_front();
    }
    // Would-block is the normal result of a non-blocking socket with nothing to read, so it does
    // not count. The counter holds samples that saw an error, not errors.
    const int err = process.lastCommError;
    if (err != 0 && err != pf::kSocketWouldBlock) lastSocketError_ = err, socketErrorSamples_ += 1;
  }

  // Rates are the difference of two cumulative counters over the time between them: from the
  // newest sample back to the oldest kept in the window, or to the first of the run when wholeRun
  // is set.
  std::string modules(bool wholeRun) const {
    std::string out;
    char line[512];
    std::snprintf(line, sizeof line, "%-2s %-14s %4s %-21s %4s %7s %7s %6s %13s %8s %8s %6s %s\n", "#", "MODULE",
                  "TYPE", "ADDRESS", "LINK", "SENT/s", "ANSW/s", "LOST%", "RTT med/max", "LAST ms", "SILENT", "SKERR",
                  "REJECTED");
    out += line;
    for (std::size_t m = 0; m < history_.size(); ++m) {
      const ModuleRecord& r = cabin.modules[m];
      const auto& h = history_[m];
      const Sample& a = wholeRun ? first_[m] : h.front();
      const Sample& b = h.back();
      const double dt = (b.t - a.t) / 1000.0;
      const double sent = static_cast<double>(b.c.framesSent - a.c.framesSent);
      const double accepted = static_cast<double>(b.c.answersAccepted - a.c.answersAccepted);
      char lost[16] = "-";
      if (sent > 0) {
        double share = (sent - accepted) / sent * 100.0;
        // An answer accepted in the window may belong to a frame sent before it. With 100 sent and
        // 101 accepted the share would be -1 %, shown as 0.0; with 490 of 500 accepted it is 2.0.
        if (share < 0) share = 0;
        std::snprintf(lost, sizeof lost, "%.1f", share);
      }
      const double since = r.lastContact.load() > 0 ? pf::processClockMs() - r.lastContact.load() : -1;
      char sinceText[16] = "never";
      if (since >= 0) std::snprintf(sinceText, sizeof sinceText, "%.0f", since);
      std::string rejected;
      for (int k = 0; k < kRejectReasons; ++k)
        if (b.c.rejected[k]) rejected += std::string(rejected.empty() ? "" : " ") + rejectReasonName(k) + "=" +
                                         std::to_string(b.c.rejected[k]);
      const std::string addr = std::string(r.address) + ":" + std::to_string(r.type >= 99 ? r.port : 1234);
      const RoundTripFigures rtt =
          roundTripFigures(r.traffic, pf::processClockMs(), wholeRun ? 1e12 : o_.windowS * 1000);
      char rttText[32] = "-";
      if (rtt.samples > 0) std::snprintf(rttText, sizeof rttText, "%.2f/%.2f", rtt.medianMs, rtt.worstMs);
      std::snprintf(line, sizeof line, "%-2d %-14.14s %4d %-21s %4d %7.1f %7.1f %6s %13s %8s %8llu %6llu %s\n",
                    static_cast<int>(m), r.name, r.type, addr.c_str(), static_cast<int>(r.linkState),
                    dt > 0 ? sent / dt : 0.0, dt > 0 ? accepted / dt : 0.0, lost, rttText, sinceText, static_cast<unsigned long long>(b.c.silentPeriods),
                    static_cast<unsigned long long>(b.c.sendErrors), rejected.c_str());
      out += line;
    }
    if (lastSocketError_)
      out += "socket error " + std::to_string(lastSocketError_) + " seen in " + std::to_string(socketErrorSamples_) +
             " samples\n";
    return out;
  }

  std::string signals(const std::vector<SignalRecord*>& all, const std::string& filter) const {
    std::string out;
    char line[512];
    std::snprintf(line, sizeof line, "%-30s %-14s %-9s %-3s %14s %12s\n", "SIGNAL", "MODULE", "KIND", "DIR", "RAW",
                  "VALUE");
    out += line;
    for (const SignalRecord* r : all) {
      if (!filter.empty() && !globMatches(filter.c_str(), r->name)) continue;
      const int t = r->signalType;
      const std::string modName = moduleOf(*r);
      const char* dir = directionOf(*r);
      char raw[32] = "";
      // An analogue input has its reading shown in volts only with inputType 0; with another it
      // falls through to the last branch and prints the plain integer. Text signals leave the
      // column blank.
      if (t == kAI && r->inputType == 0)
        std::snprintf(raw, sizeof raw, "%.3f V", static_cast<double>(rawToVolts(*r)));
      else if (t == kPWM)
        std::snprintf(raw, sizeof raw, "%d counts", static_cast<int>(r->rawValue));
      else if (t == kBO || t == kBI || t == kRELAY)
        std::snprintf(raw, sizeof raw, "bit %d", static_cast<int>(r->rawValue));
      else if (!isText(t))
        std::snprintf(raw, sizeof raw, "%d", static_cast<int>(r->rawValue));
      if (isText(t))
        std::snprintf(line, sizeof line, "%-30s %-14.14s %-9s %-3s %14s \"%s\"\n", r->name, modName.c_str(), kindOf(*r), dir,
                      raw, textOf(*r).c_str());
      else
        std::snprintf(line, sizeof line, "%-30s %-14.14s %-9s %-3s %14s %12.4f\n", r->name, modName.c_str(), kindOf(*r), dir,
                      raw, static_cast<double>(shownValue(*r)));
      out += line;
    }
    return out;
  }

 private:
  const Options& o_;
  std::vector<std::deque<Sample>> history_;
  std::vector<Sample> first_;
  int lastSocketError_ = 0;
  long socketErrorSamples_ = 0;
};

// Writes one column per signal in the order of the vector it is given, so header() and every row()
// need the same vector. Both need an open file, so callers ask isOpen() first. The destructor
// closes the file on hostMain's early returns.
class Csv {
 public:
  ~Csv() {
    if (f_) std::fclose(f_);
  }
  bool open(const std::string& path) {
    f_ = std::fopen(path.c_str(), "w");
    return f_ != nullptr;
  }
  bool isOpen() const { return f_ != nullptr; }
  void header(const std::vector<SignalRecord*>& all) {
    std::fputs("time_ms", f_);
    for (const SignalRecord* r : all) std::fprintf(f_, ",%s", r->name);
    std::fputc('\n', f_);
  }
  void row(double t, const std::vector<SignalRecord*>& all) {
    std::fprintf(f_, "%.1f", t);
    for (const SignalRecord* r : all) {
      if (isText(r->signalType)) {
        std::string s = textOf(*r);
        // The opening quote goes into q and the closing one into the format; an inner quote is
        // doubled, so a"b becomes "a""b".
        std::string q = "\"";
        for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
        std::fprintf(f_, ",%s\"", q.c_str());
      } else {
        std::fprintf(f_, ",%.6g", static_cast<double>(shownValue(*r)));
      }
    }
    std::fputc('\n', f_);
  }
  // Having no file open counts as success, so a run without --csv is not reported as failed.
  // fclose writes out what is still buffered, so a full disk may show only there, and its result
  // is part of the answer.
  bool close() {
    if (!f_) return true;
    const bool ok = std::ferror(f_) == 0 && std::fclose(f_) == 0;
    f_ = nullptr;
    return ok;
  }

 private:
  std::FILE* f_ = nullptr;
};

}  // namespace

int hostMain(int argc, char** argv) {
  Options o;
  std::vector<std::string> setArgs;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      usage(stdout);
      return 0;
    }
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Each branch below needs a value to follow. A number out of range also makes its branch
    // false, so --rate 0 falls to the last else and is refused like an unknown option.
    const bool more = i + 1 < argc;
    double v = 0;
    if (a == "--host" && more) {
      o.config = argv[++i];
    } else if (a == "--default" && more) {
      o.defaultConfig = argv[++i];
    } else if (a == "--local" && more) {
      o.localConfig = argv[++i];
    } else if (a == "--filter" && more) {
      o.filter = argv[++i];
    } else if (a == "--set" && more) {
      setArgs.push_back(argv[++i]);
    } else if (a == "--csv" && more) {
      o.csv = argv[++i];
    } else if (a == "--record" && more) {
      o.record = argv[++i];
    } else if (a == "--http" && more) {
      o.http = argv[++i];
    } else if (a == "--rate" && more && number(argv[i + 1], 0.1, 10000, &v)) {
      o.rateHz = v, ++i;
    } else if (a == "--window" && more && number(argv[i + 1], 0.5, 3600, &v)) {
      o.windowS = v, ++i;
    } else if (a == "--seconds" && more && number(argv[i + 1], 0, 1e7, &v)) {
      o.seconds = v, ++i;
    } else {
      std::fprintf(stderr, "zrntelvo-monitor: bad argument %s%s\n", a.c_str(), more ? "" : " (or its value missing)");
      usage(stderr);
      return 2;
    }
  }
  if (o.config.empty()) {
    usage(stderr);
    return 2;
  }
  std::string httpAddress;
  uint16_t httpPort = 0;
  if (!o.http.empty() && !parseListenAddress(o.http, &httpAddress, &httpPort)) {
    std::fprintf(stderr, "zrntelvo-monitor: --http wants [ADDR:]PORT, not %s\n", o.http.c_str());
    return 2;
  }
  for (const auto& s : setArgs) {
    // The split is at the first '=', so A=b=c sets A to "b=c". An empty name is refused here, an
    // empty value only later and only for outputs that take numbers.
    const auto eq = s.find('=');
    if (eq == std::string::npos || eq == 0) {
      std::fprintf(stderr, "zrntelvo-monitor: --set wants NAME=VALUE, not %s\n", s.c_str());
      return 2;
    }
    o.sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
  }

  // A dry load first (before the first start nothing reaches a log): names given to --set
  // are checked before the cabin runs, so a typo changes nothing.
  copyText(process.configPath, sizeof process.configPath, o.config);
  copyText(process.defaultConfigPath, sizeof process.defaultConfigPath, o.defaultConfig);
  copyText(process.localConfigPath, sizeof process.localConfigPath, o.localConfig);
  startInit();
  // A load that fails is passed over in silence: the names stay unchecked, and the start below is
  // left to report the failure with its code.
  if (loadConfiguration()) {
    for (const auto& [name, value] : o.sets) {
      Hold h;
      const std::string why = parseHold(name, value, &h);
      if (!why.empty()) {
        std::fprintf(stderr, "zrntelvo-monitor: --set %s=%s: %s\n", name.c_str(), value.c_str(), why.c_str());
        cabin.signals.clear();
        return 2;
      }
    }
  }
  cabin.signals.clear();

  // The output files are opened before the start, so a path that cannot be written ends the
  // program before the cabin runs.
  Csv csv;
  if (!o.csv.empty() && !csv.open(o.csv)) {
    std::fprintf(stderr, "zrntelvo-monitor: cannot write the CSV file %s: %s\n", o.csv.c_str(), std::strerror(errno));
    return 2;
  }
  Recorder recorder;
  std::string error;
  if (!o.record.empty() && !recorder.open(o.record, &error)) {
    std::fprintf(stderr, "zrntelvo-monitor: %s\n", error.c_str());
    return 2;
  }

  const int rc = start_ZRNTelvo2(o.config.c_str(), o.defaultConfig.c_str(), o.localConfig.c_str());
  // Code -3 means started with modules missing, which still leaves a cabin to show; every other
  // code but 1 ends the run.
  if (rc != 1 && rc != -3) {
    std::fprintf(stderr, "zrntelvo-monitor: start failed with code %d (%s)\n", rc,
                 rc == -1 ? "configuration; zrntelvo-check explains it"
                 : rc == -2 ? "sockets"
                 : rc == -4 ? "already started"
                            : "threads");
    recorder.close();
    return 1;
  }
  if (rc == -3) std::fprintf(stderr, "zrntelvo-monitor: started, but modules are missing (code -3)\n");

  std::vector<Hold> holds;
  for (const auto& [name, value] : o.sets) {
    Hold h;
    if (parseHold(name, value, &h).empty()) holds.push_back(h);
  }
  for (const Hold& h : holds) apply(h);

  const std::vector<SignalRecord*> all = cabinSignals();
  if (csv.isOpen()) csv.header(all);
  // With an error_code the call does not throw when no temporary directory is found; the backend
  // then gets an empty path.
  std::error_code tempError;
  LiveBackend backend(o.windowS, std::filesystem::temp_directory_path(tempError).string(), !o.record.empty());
  if (!o.http.empty()) backend.attach();
  Dashboard dashboard(backend, newToken());
  HttpServer server(dashboard);
  std::string dashboardUrl;
  if (!o.http.empty()) {
    std::string why;
    // The cabin already runs here, so a server that cannot start has that undone: the backend is
    // detached, then the cabin and the capture are closed.
    if (!server.start(httpAddress, httpPort, &why)) {
      std::fprintf(stderr, "zrntelvo-monitor: %s\n", why.c_str());
      backend.detach();
      close_ZRNTelvo();
      recorder.close();
      return 1;
    }
    dashboardUrl = "http://" + httpAddress + ":" + std::to_string(server.port()) + "/?token=" + dashboard.token();
    std::printf("dashboard: %s\n", dashboardUrl.c_str());
    std::fflush(stdout);
  }
  const bool screen = pf::consoleIsTerminal();
  // Kept for the rest of the process: its reader may still be blocked in a read after return.
  static Keyboard* keys = nullptr;
  if (screen && !keys) {
    keys = new Keyboard;
    keys->start();
  }
  // From here on Ctrl-C and SIGTERM only set gStop, so the loop finishes its pass and the orderly
  // shutdown below runs.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  Screen view(o, cabin.moduleCount);
  std::string message, filter = o.filter;
  const double t0 = pf::processClockMs();
  const double end = o.seconds > 0 ? t0 + o.seconds * 1000 : 0;
  const double rowMs = 1000.0 / o.rateHz;
  double nextRow = t0, nextSample = t0, nextDraw = t0, nextHold = t0 + 100;
  view.sample(t0);
  while (!gStop && (end == 0 || pf::processClockMs() < end)) {
    const double now = pf::processClockMs();
    if (csv.isOpen() && now >= nextRow) {
      csv.row(now - t0, all);
      nextRow += rowMs;
      // At 100 rows a second, a row due at 100 ms but written at 135 moves the next to 110,
      // already past, so it is set to 145 and the missed rows are left out.
      if (nextRow < now) nextRow = now + rowMs;  // fell behind: no burst of rows
    }
    if (now >= nextSample) {
      view.sample(now);
      nextSample += 250;
    }
    if (now >= nextHold) {
      for (const Hold& h : holds) apply(h);
      nextHold += 100;
    }
    // Takes all the lines queued since the last pass in typing order, so of two values for one
    // output the later one stays.
    for (std::string line; keys && keys->next(&line);) {
      const TypedLine typed = parseTypedLine(line);
      if (typed.kind == TypedLine::kQuit) gStop = 1;
      else if (typed.kind == TypedLine::kFilter) filter = typed.filter, message = "filter: " + filter;
      else if (typed.kind == TypedLine::kSet) {
        Hold h;
        const std::string why = parseHold(typed.name, typed.value, &h);
        if (!why.empty()) {
          message = why + ": nothing changed";
        } else {
          bool replaced = false;
          // There is no break: --set given twice for one output leaves two holds, and replacing
          // both keeps the older one from driving its old value again.
          for (Hold& x : holds)
            if (equalsIgnoreCase(x.name, h.name)) x = h, replaced = true;
          if (!replaced) holds.push_back(h);
          apply(h);
          message = "holding " + h.name + "=" + h.value;
        }
      } else if (typed.kind == TypedLine::kHelp) {
        message = "type NAME=VALUE, /PATTERN or q";
      }
    }
    recorder.drain();
    backend.tick(now);
    if (screen && now >= nextDraw) {
      nextDraw += 250;
      std::string held;
      for (const Hold& h : holds) held += " " + h.name + "=" + h.value;
      std::string page = "\x1b[H\x1b[2J" + view.modules(false) + "\n" + view.signals(all, filter) +
                         "\nheld:" + (held.empty() ? " none" : held) + "\n" +
                         (dashboardUrl.empty() ? "" : "dashboard: " + dashboardUrl + "\n") + message + "\n> ";
      std::fwrite(page.data(), 1, page.size(), stdout);
      std::fflush(stdout);
    }
    // Below 10 ms the sleep follows the row spacing: 400 Hz has rows 2.5 ms apart and sleeps 2,
    // 1000 Hz sleeps 1. At 100 Hz or less it is 5 ms, so typed lines and a stop are still noticed
    // soon.
    pf::sleepMs(rowMs < 10 ? static_cast<uint32_t>(rowMs > 1 ? rowMs : 1) : 5);
  }
  // A last sample carries the totals up to the end of the run. The summary is built before
  // anything is closed, because it reads the cabin's records.
  view.sample(pf::processClockMs());
  // The figures of the whole run, for scripts and for the terminal after the last page.
  const std::string summary = "over " + std::to_string(static_cast<int>((pf::processClockMs() - t0) / 1000)) +
                              " s:\n" + view.modules(true) + "\n" + view.signals(all, filter);
  // The server stops first, so that requests have ended before the backend is detached, and the
  // backend goes before the cabin it reads.
  server.stop();
  backend.detach();
  close_ZRNTelvo();
  // One more drain after the cabin has closed lets datagrams still buffered at shutdown reach the
  // file before it is closed too.
  recorder.drain();
  const bool recordOk = recorder.close();
  const bool csvOk = csv.close();
  std::fwrite(summary.data(), 1, summary.size(), stdout);
  std::fflush(stdout);
  if (!csvOk) std::fprintf(stderr, "zrntelvo-monitor: writing %s failed\n", o.csv.c_str());
  if (!recordOk) std::fprintf(stderr, "zrntelvo-monitor: writing %s failed\n", o.record.c_str());
  if (recorder.dropped()) std::fprintf(stderr, "zrntelvo-monitor: %llu datagrams not recorded (buffer full)\n",
                                       static_cast<unsigned long long>(recorder.dropped()));
  return csvOk && recordOk ? 0 : 1;
}

}  // namespace zrn::monitor
