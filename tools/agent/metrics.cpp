/*
 * Turns one CabinFigures snapshot into Prometheus text. renderMetrics picks the families whose
 * values are known and passes them to Out, which looks up type and help in one table, puts the
 * cabin label on every series and collects the text. Values go through num and label values
 * through escapeLabel, so callers hand over raw figures. A family's head has to come before its
 * series, and its series have to stay together, which is why the loops run family by family and
 * not module by module.
 */
#include "tools/agent/metrics.h"

#include <cmath>
#include <cstdio>

namespace zrn::agent {
namespace {

// One row feeds both the HELP and TYPE lines and metricFamilies, so a family's type is stated in
// one place only.
struct Family {
  const char* name;
  const char* type;
  const char* help;
};

// Every family, in the order they are written.
constexpr Family kFamilies[] = {
    {"zrntelvo_build_info", "gauge", "Versions of the cabin agent and of the library it watches (always 1)."},
    {"zrntelvo_up", "gauge", "1 while the library's diagnostics channel answers the agent."},
    {"zrntelvo_started", "gauge", "1 while the library is started (start_ZRNTelvo to close_ZRNTelvo)."},
    {"zrntelvo_library_starts_total", "counter", "Starts of the library the agent has seen (new generations)."},
    {"zrntelvo_cycles_total", "counter", "I/O cycles the library's communication thread has completed."},
    {"zrntelvo_cycle_period_seconds", "histogram", "Time between the starts of two consecutive I/O cycles."},
    {"zrntelvo_cycle_stalled", "gauge",
     "1 while the library is started and no cycle completed for longer than the agent's stall limit."},
    {"zrntelvo_auto_calibration_running", "gauge",
     "1 while the automatic calibration runs (it stalls the cycle by design)."},
    {"zrntelvo_watchdog_timeout_seconds", "gauge", "HOST_TIMEOUT of the cabin, 0 when the host watchdog is off."},
    {"zrntelvo_host_safe_state", "gauge", "1 while the host watchdog holds the cabin in the safe state."},
    {"zrntelvo_host_safe_entries_total", "counter", "Times the host watchdog entered the safe state."},
    {"zrntelvo_host_last_write_age_seconds", "gauge",
     "Time since the cycle saw the host's last write (only with the host watchdog on)."},
    {"zrntelvo_log_lines_total", "counter", "Lines the library has logged, by level."},
    {"zrntelvo_module_linked", "gauge", "1 while the module is linked (answers), 0 while it is not."},
    {"zrntelvo_module_frames_sent_total", "counter", "Output frames the library sent to the module."},
    {"zrntelvo_module_send_errors_total", "counter", "Sends to the module that failed."},
    {"zrntelvo_module_answers_total", "counter", "Answers of the module taken and decoded."},
    {"zrntelvo_module_answers_late_total", "counter",
     "Answers of the module that came while another module's was awaited."},
    {"zrntelvo_module_answers_lost_total", "counter", "Frames sent to the module that no answer was taken for."},
    {"zrntelvo_module_answers_rejected_total", "counter", "Datagrams for the module refused, by reason."},
    {"zrntelvo_module_unlinks_total", "counter", "Times the module was unlinked after its silence."},
    {"zrntelvo_module_last_answer_age_seconds", "gauge", "Time since the module's last answer."},
    {"zrntelvo_module_round_trip_seconds", "histogram", "From a frame sent to the module to its answer."},
    {"zrntelvo_joystick_present", "gauge",
     "1 while the joystick index reads a device that is plugged in (name: the device it read last)."},
    {"zrntelvo_joystick_info", "gauge", "Identity of the device a joystick index reads now (always 1)."},
    {"zrntelvo_recorder_datagrams_total", "counter", "Datagrams the flight recorder has taken."},
    {"zrntelvo_recorder_datagrams_lost_total", "counter",
     "Datagrams the library could not hand to the flight recorder in time."},
    {"zrntelvo_recorder_bytes", "gauge", "Bytes the flight recorder holds now."},
    {"zrntelvo_recorder_span_seconds", "gauge", "Time the flight recorder's datagrams span now."},
    {"zrntelvo_bundles_frozen_total", "counter", "Support bundles the agent froze by itself, by reason."},
    {"zrntelvo_safety_net_armed", "gauge", "1 while the agent's safety net for a frozen host is armed."},
    {"zrntelvo_safety_net_active", "gauge", "1 while the safety net sends the safe state in the host's place."},
    {"zrntelvo_safety_net_activations_total", "counter", "Times the safety net took over from a silent library."},
    {"zrntelvo_safety_net_frames_sent_total", "counter", "Safe-state frames the safety net sent."},
    {"zrntelvo_safety_net_time_to_safe_seconds", "gauge",
     "From the library's last diagnostics datagram to the safety net's first safe frame, last time."},
};

// Compares the text, not the pointers. A name absent from the table gets the first row, so a new
// family needs its row in kFamilies before head is called with it.
const Family& family(const char* name) {
  for (const Family& f : kFamilies)
    if (std::string(f.name) == name) return f;
  return kFamilies[0];
}

// A number as the format writes it: integers without a fraction, others with enough digits.
std::string num(double v) {
  // The format spells these values its own way, while printf's spelling can differ between
  // platforms, so they are caught before any formatting.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char b[40];
  // 300.0 is written as "300" and 0.02 as "0.02". From 1e15 on, whole numbers also take the
  // shorter form, which keeps the text well inside the buffer.
  if (v == std::floor(v) && std::fabs(v) < 1e15) std::snprintf(b, sizeof b, "%.0f", v);
  else std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}
// Counters stay integers here, because a double loses exact counts above 2^53. An argument of
// plain int fits both overloads equally and does not compile, so callers pass uint64_t or double.
std::string num(uint64_t v) { return std::to_string(v); }

// Collects the text of one scrape. The cabin label is escaped once in the constructor and then
// copied into each series.
class Out {
 public:
  explicit Out(const std::string& cabin) : cabin_("cabin=\"" + escapeLabel(cabin) + "\"") {}
  // Call it once per family, before the first line: the format allows a single HELP and TYPE for
  // each name, however many series follow.
  void head(const char* name) {
    const Family& f = family(name);
    text_ += "# HELP ";
    text_ += f.name;
    text_ += ' ';
    text_ += f.help;
    text_ += "\n# TYPE ";
    text_ += f.name;
    text_ += ' ';
    text_ += f.type;
    text_ += '\n';
  }
  // labels: extra labels, already escaped, "a=\"x\",b=\"y\"" or "".
  void line(const std::string& name, const std::string& labels, const std::string& value) {
    text_ += name;
    text_ += '{';
    text_ += cabin_;
    if (!labels.empty()) {
      text_ += ',';
      text_ += labels;
    }
    text_ += "} ";
    text_ += value;
    text_ += '\n';
  }
  // For a family with a single series. Using it in a loop over modules would repeat the head.
  void one(const char* name, const std::string& labels, const std::string& value) {
    head(name);
    line(name, labels, value);
  }
  // Writes no head, since several modules share one family and the caller writes it once. The
  // counts are per bucket, but the format wants running totals: bounds of 10 and 20 ms with counts
  // 3, 5, 1 give le="0.01" 3, le="0.02" 8, le="+Inf" 9 and a count of 9.
  void histogram(const std::string& name, const std::string& labels, const Histogram& h) {
    uint64_t total = 0;
    const std::string sep = labels.empty() ? "" : ",";
    for (std::size_t b = 0; b < h.counts.size(); ++b) {
      total += h.counts[b];
      // The count past the last bound becomes the +Inf bucket, so counts must hold exactly one
      // element more than boundsMs.
      const std::string le = b < h.boundsMs.size() ? num(h.boundsMs[b] / 1000.0) : "+Inf";
      line(name + "_bucket", labels + sep + "le=\"" + le + "\"", num(total));
    }
    // A histogram that was never set up has no counts, yet the format requires a +Inf bucket that
    // equals _count, here 0.
    if (h.counts.empty()) line(name + "_bucket", labels + sep + "le=\"+Inf\"", "0");
    line(name + "_sum", labels, num(h.sumMs / 1000.0));
    line(name + "_count", labels, num(total));
  }
  // Moves the text out, so it has to be the last call on the object.
  std::string take() { return std::move(text_); }

 private:
  std::string cabin_;
  std::string text_;
};

// Escapes the value but not the key, so keys must be plain label names.
std::string label(const char* key, const std::string& value) { return std::string(key) + "=\"" + escapeLabel(value) + "\""; }

// Shared by all the module families, so that their series carry identical labels and can be
// matched with each other in queries.
std::string moduleLabels(const ModuleFigure& m) {
  return label("module", std::to_string(m.index)) + "," + label("name", m.name) + "," +
         label("type", std::to_string(m.type)) + "," + label("address", m.address);
}

// The order is that of CabinFigures::logLines, which is indexed with the same number.
const char* const kLevels[4] = {"error", "warning", "info", "debug"};
// The library's reasons (core/traffic.h) by the fleet's names.
const char* const kReasons[3] = {"wrong_address", "unknown_module", "late"};

}  // namespace

std::string escapeLabel(const std::string& v) {
  // Valid UTF-8 stays; any other byte is taken as Latin-1 (a configuration's names are
  // Windows-1252), so the output is always UTF-8 as the format requires.
  std::string out;
  // Only a lower bound: an escaped character or a converted byte takes two bytes in the output.
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size();) {
    const auto c = static_cast<unsigned char>(v[i]);
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    if (c == '\\' || c == '"' || c == '\n') {
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The lead byte tells how many bytes follow. 0xC0, 0xC1, anything above 0xF4 and a stray
    // continuation byte start no valid sequence and get 0, which sends them to the Latin-1 branch.
    int extra = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    // The sequence has to end inside the string. This is settled first, so the loop below never
    // reads past the end.
    bool ok = extra > 0 && i + static_cast<std::size_t>(extra) < v.size() + 0;
    for (int k = 1; ok && k <= extra; ++k) ok = (static_cast<unsigned char>(v[i + k]) & 0xC0) == 0x80;
    if (ok) {
      out.append(v, i, static_cast<std::size_t>(extra) + 1);
      i += static_cast<std::size_t>(extra) + 1;
    } else {
      // Converts a single byte to its two-byte form and moves on by one, so the next byte is
      // judged afresh. For example 0xE9 followed by 'a' announces two more bytes, but 'a' is no
      // continuation: 0xE9 becomes 0xC3 0xA9, and 'a' is then copied as it is.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
      ++i;
    }
  }
  return out;
}

// Taken from the table, not from a scrape, so it also lists families that a given cabin leaves
// out, such as those of modules or joysticks.
std::vector<std::pair<std::string, std::string>> metricFamilies() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Family& f : kFamilies) out.emplace_back(f.name, f.type);
  return out;
}

// A figure that is not known is left out, not written as 0, because a 0 would read as a
// measurement. Negative ages and times stand for unknown. The order of the calls is the order of
// the output.
std::string renderMetrics(const CabinFigures& f) {
  Out o(f.cabin);
  o.one("zrntelvo_build_info", label("version", f.libraryVersion) + "," + label("agent_version", f.agentVersion), "1");
  o.one("zrntelvo_up", "", f.up ? "1" : "0");
  o.one("zrntelvo_library_starts_total", "", num(f.libraryStarts));
  // While the channel is silent the library's figures are not valid, so their families vanish,
  // heads included. The start count above stays, as it is the agent's own.
  if (f.up) {
    o.one("zrntelvo_started", "", f.started ? "1" : "0");
    o.one("zrntelvo_cycles_total", "", num(f.cycles));
    o.head("zrntelvo_cycle_period_seconds");
    o.histogram("zrntelvo_cycle_period_seconds", "", f.period);
    o.one("zrntelvo_cycle_stalled", "", f.stalled ? "1" : "0");
    o.one("zrntelvo_auto_calibration_running", "", f.calibrating ? "1" : "0");
    // A zero or negative timeout means the watchdog is off and shows as 0.
    o.one("zrntelvo_watchdog_timeout_seconds", "", num(f.hostTimeoutMs > 0 ? f.hostTimeoutMs / 1000.0 : 0.0));
    o.one("zrntelvo_host_safe_state", "", f.safe ? "1" : "0");
    o.one("zrntelvo_host_safe_entries_total", "", num(f.safeEntries));
    if (f.lastWriteAgeMs >= 0) o.one("zrntelvo_host_last_write_age_seconds", "", num(f.lastWriteAgeMs / 1000.0));
    o.head("zrntelvo_log_lines_total");
    for (int l = 0; l < 4; ++l) o.line("zrntelvo_log_lines_total", label("level", kLevels[l]), num(f.logLines[l]));
    // Without modules even the heads are skipped, so no family appears without a series.
    if (!f.modules.empty()) {
      // Pairs a family with the member it reads, so one loop serves the counters that differ in
      // nothing else. A further plain counter needs a row here and one in kFamilies.
      struct Counter {
        const char* name;
        uint64_t ModuleFigure::*field;
      };
      o.head("zrntelvo_module_linked");
      for (const ModuleFigure& m : f.modules) o.line("zrntelvo_module_linked", moduleLabels(m), m.linked ? "1" : "0");
      const Counter counters[] = {{"zrntelvo_module_frames_sent_total", &ModuleFigure::framesSent},
                                  {"zrntelvo_module_send_errors_total", &ModuleFigure::sendErrors},
                                  {"zrntelvo_module_answers_total", &ModuleFigure::answers},
                                  {"zrntelvo_module_answers_lost_total", &ModuleFigure::lost},
                                  {"zrntelvo_module_unlinks_total", &ModuleFigure::unlinks}};
      for (const Counter& c : counters) {
        o.head(c.name);
        for (const ModuleFigure& m : f.modules) o.line(c.name, moduleLabels(m), num(m.*c.field));
      }
      // The late answers are shown twice, here and under reason "late" below, from the same
      // element. Adding the two families together would count them double.
      o.head("zrntelvo_module_answers_late_total");
      for (const ModuleFigure& m : f.modules) o.line("zrntelvo_module_answers_late_total", moduleLabels(m), num(m.rejected[2]));
      o.head("zrntelvo_module_answers_rejected_total");
      for (const ModuleFigure& m : f.modules)
        for (int r = 0; r < 3; ++r)
          o.line("zrntelvo_module_answers_rejected_total", moduleLabels(m) + "," + label("reason", kReasons[r]),
                 num(m.rejected[r]));
      // Looks ahead, because the head must only be written if at least one module has ever
      // answered. Modules that have not are then skipped one by one.
      bool anyAnswer = false;
      for (const ModuleFigure& m : f.modules) anyAnswer |= m.sinceAnswerMs >= 0;
      if (anyAnswer) {
        o.head("zrntelvo_module_last_answer_age_seconds");
        for (const ModuleFigure& m : f.modules)
          if (m.sinceAnswerMs >= 0)
            o.line("zrntelvo_module_last_answer_age_seconds", moduleLabels(m), num(m.sinceAnswerMs / 1000.0));
      }
      o.head("zrntelvo_module_round_trip_seconds");
      for (const ModuleFigure& m : f.modules) o.histogram("zrntelvo_module_round_trip_seconds", moduleLabels(m), m.roundTrip);
    }
    if (!f.joysticks.empty()) {
      // present keeps one series per index: its name is the device it read last, so an
      // unplugged joystick's series goes to 0 instead of vanishing.
      o.head("zrntelvo_joystick_present");
      for (const JoystickFigure& j : f.joysticks)
        o.line("zrntelvo_joystick_present", label("index", std::to_string(j.index)) + "," + label("name", j.lastName),
               j.present ? "1" : "0");
      // The same look ahead: an index without a device has no identity to show, and with none
      // plugged in the whole family is left out.
      bool any = false;
      for (const JoystickFigure& j : f.joysticks) any |= j.device >= 0;
      if (any) {
        o.head("zrntelvo_joystick_info");
        for (const JoystickFigure& j : f.joysticks) {
          if (j.device < 0) continue;
          char ids[16];
          // The masks keep each number to four hex digits, so the text is 9 characters and fits
          // the buffer: 0x1a and 0x2b give "001a:002b".
          std::snprintf(ids, sizeof ids, "%04x:%04x", j.vendor & 0xFFFF, j.product & 0xFFFF);
          o.line("zrntelvo_joystick_info",
                 label("index", std::to_string(j.index)) + "," + label("name", j.name) + "," + label("usb_id", ids) +
                     "," + label("serial", j.serial) + "," + label("path", j.path) + "," +
                     label("device", std::to_string(j.device)),
                 "1");
        }
      }
    }
  }
  o.one("zrntelvo_recorder_datagrams_total", "", num(f.recorderDatagrams));
  o.one("zrntelvo_recorder_datagrams_lost_total", "", num(f.recorderLost));
  o.one("zrntelvo_recorder_bytes", "", num(f.recorderBytes));
  o.one("zrntelvo_recorder_span_seconds", "", num(f.recorderSpanS));
  o.head("zrntelvo_bundles_frozen_total");
  // The reasons are fixed here so that each series exists at 0 before its first bundle, which lets
  // a query see the step from 0 to 1. A reason in the map that is not in this list is not written.
  for (const char* reason : {"unlink", "safe_state", "stall"}) {
    const auto it = f.bundles.find(reason);
    o.line("zrntelvo_bundles_frozen_total", label("reason", reason), num(it == f.bundles.end() ? 0 : it->second));
  }
  o.one("zrntelvo_safety_net_armed", "", f.netArmed ? "1" : "0");
  o.one("zrntelvo_safety_net_active", "", f.netActive ? "1" : "0");
  o.one("zrntelvo_safety_net_activations_total", "", num(f.netActivations));
  o.one("zrntelvo_safety_net_frames_sent_total", "", num(f.netFramesSent));
  // Negative until the safety net has taken over once; until then the family is absent.
  if (f.netLastTimeToSafeMs >= 0)
    o.one("zrntelvo_safety_net_time_to_safe_seconds", "", num(f.netLastTimeToSafeMs / 1000.0));
  return o.take();
}

}  // namespace zrn::agent
