// The Wireshark dissector through tshark on a recorded capture: a cabin of five module
// types runs with known outputs (set through the exports) and known inputs (set in the
// simulator), the monitor's recorder captures it, and every field the dissector declares
// must come out by name with the value that was set.
#if defined(__linux__)
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/cabin.h"
#include "tests/support/testdir.h"
#include "tools/monitor/stats.h"
#include "zrntelvo.h"

namespace zrn::e2e {
namespace {

// Walks PATH from left to right and returns the first candidate that reads as a non-empty file, so
// a missing or empty file counts as not found. Empty entries, which a shell would take as the
// current folder, are passed over. The result is "" when nothing matches or PATH is unset, and the
// test then skips itself.
std::string onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');) {
    const std::string f = d + "/" + program;
    if (!d.empty() && zrn::test::readFile(f).size() > 0) return f;
  }
  return "";
}

// The same script is loaded by tshark and scanned by declaredFields, so the list of fields and the
// decoding cannot come from different copies.
std::string dissector() { return std::string(ZRN_SOURCE_DIR) + "/tools/wireshark/zrntelvo.lua"; }

// Every field the dissector declares, from its source.
std::vector<std::string> declaredFields() {
  const std::string lua = zrn::test::readFile(dissector());
  std::vector<std::string> out;
  // The leading newline limits the match to calls that start a line and take a literal name in
  // double quotes. Indented, commented or computed declarations are not collected.
  const std::string decl = "\nfield(\"";
  for (std::size_t p = lua.find(decl); p != std::string::npos; p = lua.find(decl, p + 1)) {
    const std::size_t start = p + decl.size(), end = lua.find('"', start);
    if (end != std::string::npos) out.push_back("zrntelvo." + lua.substr(start, end - start));
  }
  return out;
}

using Row = std::map<std::string, std::string>;

// tshark's fields of every packet, one row per packet, repeated fields joined by ",".
std::vector<Row> dissect(const std::string& tshark, const std::string& capture, const std::vector<std::string>& fields,
                         const std::string& config, const std::string& scratch) {
  // ip.dst is requested first, so cell 0 of a row is the destination and the requested fields
  // follow from cell 1. occurrence=a keeps every value of a repeated field in one cell.
  std::vector<std::string> argv = {tshark, "-r", capture, "-X", "lua_script:" + dissector(), "-T", "fields",
                                   "-E", "occurrence=a", "-E", "aggregator=,", "-e", "ip.dst"};
  if (!config.empty()) argv.insert(argv.end(), {"-o", "zrntelvo.config:" + config});
  for (const auto& f : fields) argv.insert(argv.end(), {"-e", f});
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one. After a failure the rows come from whatever scratch holds.
  EXPECT_EQ(runProgram(argv, {}, scratch, 60000), 0);
  std::vector<Row> rows;
  std::istringstream in(zrn::test::readFile(scratch));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    // Cut by hand to keep empty cells, since a field absent from a packet still has its column:
    // "a", tab, tab, "b" gives "a", "" and "b".
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      cells.push_back(line.substr(start, tab - start));
    // The text after the last tab is pushed even when empty, so cells[0] exists for every line.
    cells.push_back(line.substr(start));
    Row r;
    r["ip.dst"] = cells[0];
    // A line with too few cells leaves the remaining fields out of the map, and a later at() on
    // one of them throws.
    for (std::size_t i = 0; i < fields.size() && i + 1 < cells.size(); ++i) r[fields[i]] = cells[i + 1];
    rows.push_back(std::move(r));
  }
  return rows;
}

// The last row for which field has this value.
const Row* last(const std::vector<Row>& rows, const std::string& field, const std::string& value,
                const std::string& field2 = "", const std::string& value2 = "") {
  // Points into the caller's vector, so rows must outlive the result and stay unchanged. It stays
  // null when nothing matches.
  const Row* found = nullptr;
  for (const Row& r : rows) {
    auto a = r.find(field);
    // Whole cells are compared: a repeated field that reads "0,0" does not match "0".
    if (a == r.end() || a->second != value) continue;
    if (!field2.empty() && (r.find(field2) == r.end() || r.at(field2) != value2)) continue;
    found = &r;
  }
  return found;
}

// Builds the expected cell of a repeated field: n values, the first ones from head and the others
// equal to rest. list({"0", "0", "1"}, 5) gives "0,0,1,0,0"; a head longer than n is cut.
std::string list(std::vector<std::string> head, std::size_t n, const std::string& rest = "0") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + (i < head.size() ? head[i] : rest);
  return out;
}

// Runs in two halves. The inner block sets inputs and outputs, records the traffic and closes the
// cabin; then tshark decodes the finished capture, and the last matching row of each kind is
// compared with the values set. Each verified field is noted in checked, and the end of the test
// compares that with the dissector's own declarations.
TEST(Dissector, EveryFieldOfARecordedCaptureIsDecodedByName) {
  const std::string tshark = onPath("tshark");
  if (tshark.empty()) GTEST_SKIP() << "no tshark on PATH (tools/build-packages.txt installs it)";
  // Order matters: a module's position here is the index used by the simulator calls and by
  // frame() below. The motion module is 2, the module of type 100 is 3 and the one of type 99 is
  // 4.
  std::vector<ModuleDecl> modules = twoModules();
  modules.push_back(motionModule("127.0.0.5"));
  modules.push_back(ModuleDecl{100, "127.0.0.6", "", "", "", "", "", 1705,
                               {"OUTPUT_SIGNAL_BIN0=VB0", "OUTPUT_SIGNAL_FLOAT0=VF0", "OUTPUT_SIGNAL_CHAR0=VT",
                                "INPUT_SIGNAL_BIN0=IB0", "INPUT_SIGNAL_FLOAT0=IF0"}});
  modules.push_back(ModuleDecl{99, "127.0.0.7", "", "", "", "", "", 1706, {"OUTPUT_SIGNAL_BIN0=VI0", "INPUT_SIGNAL_BIN0=II0"}});
  CabinOptions o;
  o.commMode = 1;
  o.extra = "[FFB_SETTINGS]\nFFB_ENABLED=true\n";
  zrn::test::TempDir dir;
  const std::string capture = dir.file("cabin.pcap");
  // Declared outside the block because tshark needs the copy after the cabin is gone.
  std::string config;
  {
    Cabin cabin(modules, o);
    // The cabin's folder goes with it: the dissector reads a copy.
    config = dir.file("cabin.ini");
    ASSERT_TRUE(zrn::test::writeFile(config, zrn::test::readFile(cabin.folder() + "/cabin.ini")));
    auto& sim = cabin.sim();
    sim.setDigitalInput(0, 0, true);
    sim.setAnalogInput(0, 0, 1234);
    // Channel 17 lies in the second 16-bit word, at bit 17 - 16 = 1, hence the expected
    // "0x0000,0x0002".
    sim.setDigitalInput(1, 17, true);
    sim.setAnalogInput(1, 6, -5);
    sim.setInputByte(2, 45, 3);     // force-feedback status
    sim.setInputByte(2, 62, 0xFE);  // platform status -2
    sim.setInputByte(2, 63, 9);     // feedback 1
    sim.setInputByte(2, 72, 4);     // feedback 2
    // The low byte comes first: 0x10 + 0x02 * 256 = 528.
    sim.setInputByte(2, 66, 0x10), sim.setInputByte(2, 67, 0x02);  // feedback 3: 528
    sim.setInputByte(2, 64, 0x01), sim.setInputByte(2, 65, 0x01);  // feedback 5: 257
    sim.setInputByte(2, 86, 0xFF), sim.setInputByte(2, 87, 0x0F);  // feedback 13: 4095
    sim.setVirtualBit(3, 0, true);
    // Bit 33 is bit 1 of the second 32-bit word, so the words read 0x00000001,0x00000002 and the
    // list of 64 single bits has its second 1 at position 33, counted from 0.
    sim.setVirtualBit(3, 33, true);
    sim.setVirtualFloat(3, 0, 12.5f);
    sim.setVirtualInt(4, 0, -42);
    zrn::monitor::Recorder recorder;
    std::string error;
    // Opened before the cabin starts, so that the frames of the start are recorded too.
    ASSERT_TRUE(recorder.open(capture, &error)) << error;
    // The calibrator's end, to count its reports.
    const zrn::platform::Socket calibrator = zrn::platform::udpSocket();
    // Non-blocking, so the loop that drains the socket ends when nothing is queued instead of
    // hanging the test.
    ASSERT_TRUE(calibrator != zrn::platform::kInvalidSocket && zrn::platform::socketNonBlocking(calibrator));
    uint32_t loopback = 0;
    ASSERT_TRUE(zrn::platform::parseIPv4("127.0.0.1", &loopback));
    ASSERT_TRUE(zrn::platform::socketBind(calibrator, zrn::platform::Endpoint{loopback, 1512}));
    ASSERT_EQ(cabin.start(), 1);
    // Byte values of fractions that float carries exactly: x 255, truncated.
    ASSERT_TRUE(setValue_ZRNTelvo("LAMP2", 1) && setValue_ZRNTelvo("FAN", 0.5f) && setValue_ZRNTelvo("STARTER", 1));
    ASSERT_TRUE(setValue_ZRNTelvo("SEATBELT_LAMP", 1) && setValue_ZRNTelvo("VB0", 1) && setValue_ZRNTelvo("VF0", 2.5f));
    ASSERT_TRUE(setValueChar_ZRNTelvo("VT", "HELLO") && setValue_ZRNTelvo("VI0", 1));
    FFB_setActive(1);
    // 0.75 x 255 = 191.25, expected as 191. In the same way 0.25 gives 63, 0.125 gives 31 and
    // 0.875 gives 223.
    FFB_setStrongness(0.75f);
    FFB_setSpeed(0.25f);
    FFB_setLock(1);
    FFB_setVehicleStarted(1);
    FFB_updateRoadParameters(0.125f, 0.875f);
    FFB_updateWheelParameters(0.5f, 0.25f, 1.0f);
    // The first argument is expected as ffb.vehicle_speed and the other four as ffb.dynamic2 to
    // ffb.dynamic5: 0.375 x 255 = 95.6 gives 95, and 0.625 gives 159.
    FFB_updateDynamicParameters(0.5f, 0.375f, 0.625f, 0.5f, 0.75f);
    MP_updateMotionParameters(1, 2, 0.5f, 0.25f, 0.75f, 0.125f);  // dynamic parameters back to 0.5
    // These fields are scaled to 4095, not 255: 0.5 gives 2047 and 0.25 gives 1023, both
    // truncated.
    MP_updateRumble(3, 0.5f, 0.25f);
    // Index 3 is the fourth byte of the live field, and 0.5 becomes 127, or 7f in the expected hex
    // string.
    MP_updateLiveParameter(3, 0.5f);
    // Frames of every module after the last change, and two calibrator reports.
    const uint64_t seen = sim.framesReceived(2);
    EXPECT_TRUE(sim.waitFrames(2, seen + 20, 5000));
    int reports = 0;
    EXPECT_TRUE(eventually(
        [&] {
          static char datagram[65536];  // a report holds every signal
          while (zrn::platform::socketRecvFrom(calibrator, datagram, sizeof datagram, nullptr, nullptr) > 0) ++reports;
          return reports >= 2;
        },
        5000));
    zrn::platform::socketClose(calibrator);
    // The cabin closes before the recorder, so the frames sent while closing are in the capture.
    // The check below that the last frame to module 2 has ffb.active at 0 depends on this order.
    ASSERT_TRUE(cabin.close());
    ASSERT_TRUE(recorder.close());
  }

  const std::vector<std::string> fields = declaredFields();
  // Guards the final loop: if the declarations changed form and declaredFields found few or none,
  // that loop would pass without checking anything.
  ASSERT_GE(fields.size(), 54u);
  const auto rows = dissect(tshark, capture, fields, config, dir.file("fields.txt"));
  ASSERT_GT(rows.size(), 50u);
  const char* out = "host to module";
  const char* in = "module to host";
  // Takes the last frame in the given direction, because earlier ones may predate the setter
  // calls.
  auto frame = [&](int m, const char* way) {
    return last(rows, "zrntelvo.module", std::to_string(m), "zrntelvo.direction", way);
  };
  const Row* command = nullptr;
  const Row* report = nullptr;
  for (const Row& r : rows) {
    // Only a command frame fills cmd.code and only a calibrator report fills cal.signals, so a
    // non-empty cell tells the kind of packet. The last of each wins.
    if (!r.at("zrntelvo.cmd.code").empty()) command = &r;
    if (!r.at("zrntelvo.cal.signals").empty()) report = &r;
  }
  struct Expect {
    const Row* row;
    const char* field;  // without the "zrntelvo." prefix
    std::string value;
  };
  const Row* out0 = frame(0, out);
  const Row* in0 = frame(0, in);
  const Row* out1 = frame(1, out);
  const Row* in1 = frame(1, in);
  // Close switches the steering force off before the last frames: the last with it on.
  const Row* out2 = nullptr;
  for (const Row& r : rows)
    if (r.at("zrntelvo.module") == "2" && r.at("zrntelvo.direction") == out && r.at("zrntelvo.ffb.active") == "1")
      out2 = &r;
  ASSERT_NE(frame(2, out), nullptr);
  EXPECT_EQ(frame(2, out)->at("zrntelvo.ffb.active"), "0");
  const Row* in2 = frame(2, in);
  const Row* out3 = frame(3, out);
  const Row* in3 = frame(3, in);
  const Row* out4 = frame(4, out);
  const Row* in4 = frame(4, in);
  int kind = 0;
  // The loop over expects dereferences these rows unchecked, so a null one must end the test here.
  for (const Row* r : {out0, in0, out1, in1, out2, in2, out3, in3, out4, in4, command, report})
    ASSERT_NE(r, nullptr) << "frame kind " << kind++;
  // Words and their channel lists are checked against each other: bo 0x00000004 is channel 2, so
  // the third entry of bo.ch is 1. The pwm value 511 is 0.5 x 1023 = 511.5, truncated.
  const std::vector<Expect> expects = {
      {out0, "module", "0"},
      {out0, "direction", out},
      {out0, "type", "0"},
      {out0, "bo", "0x00000004"},
      {out0, "bo.ch", list({"0", "0", "1"}, 16)},
      {out0, "pwm", "511"},
      {out0, "relay", "0x01"},
      {in0, "index", "0"},
      {in0, "bi", "0x0001"},
      {in0, "bi.ch", list({"1"}, 16)},
      {in0, "ai", list({"1234"}, 11)},
      {out1, "type", "3"},
      {out1, "pwm", "0,0,0"},
      {in1, "bi", "0x0000,0x0002"},
      {in1, "ai", list({}, 6) + ",-5"},
      {out2, "type", "5"},
      {out2, "bo.ch", list({"1"}, 8)},
      {out2, "ffb.active", "1"},
      {out2, "ffb.strength", "191"},
      {out2, "ffb.speed", "63"},
      {out2, "ffb.lock", "1"},
      {out2, "ffb.road1", "31"},
      {out2, "ffb.road2", "223"},
      {out2, "ffb.vehicle_started", "1"},
      {out2, "ffb.vehicle_speed", "127"},
      {out2, "ffb.wheel1", "127"},
      {out2, "ffb.wheel2", "63"},
      {out2, "ffb.wheel3", "255"},
      {out2, "ffb.dynamic2", "95"},
      {out2, "ffb.dynamic3", "159"},
      {out2, "ffb.dynamic4", "127"},
      {out2, "ffb.dynamic5", "191"},
      {out2, "motion.effect", "3"},
      {out2, "motion.frequency", "2047"},
      {out2, "motion.intensity", "1023"},
      {out2, "motion.dynamic", list({}, 5, "2047")},
      {out2, "live", "0000007f000000000000000000000000"},
      {in2, "ffb_status", "3"},
      {in2, "feedback.status", "-2"},
      {in2, "feedback", "9,4,528,0,257,0,0,0,0,0,0,0,4095"},
      {out3, "type", "100"},
      {out3, "virtual.param", "0,0"},
      {out3, "virtual.bits", "0x00000001,0x00000000"},
      {out3, "text", "HELLO"},
      {out3, "virtual.float", list({"2.5"}, 22)},
      {in3, "virtual.bits", "0x00000001,0x00000002"},
      {in3, "virtual.bit", list({"1"}, 33) + ",1," + list({}, 30)},
      {in3, "virtual.float", list({"12.5"}, 10)},
      {out4, "type", "99"},
      {out4, "virtual.int", list({"1"}, 200)},  // an output signal of a VIRTUAL module is 0 or 1
      {in4, "virtual.int", list({"-42"}, 200)},
      {command, "cmd.code", "2"},
      {command, "cmd.motion_type", "2"},
      {command, "cmd.speed", "127"},
      {command, "cmd.curve", "63"},
      {command, "cmd.optimisation", "1"},
      {command, "cmd.frontal", "191"},
      {command, "cmd.lateral", "31"},
  };
  std::map<std::string, bool> checked;
  for (const auto& e : expects) {
    const std::string name = std::string("zrntelvo.") + e.field;
    checked[name] = true;
    auto it = e.row->find(name);
    ASSERT_NE(it, e.row->end()) << name << " is not a field of the dissector";
    EXPECT_EQ(it->second, e.value) << name;
  }

  // The calibrator report: every signal by name, its reading and value in the same order.
  std::vector<std::string> names, readings, values;
  // Splits the three comma-joined cells into parallel lists, where position i belongs to the same
  // signal in each.
  for (const auto& [field, cells] : std::vector<std::pair<std::string, std::vector<std::string>*>>{
           {"zrntelvo.cal.name", &names}, {"zrntelvo.cal.reading", &readings}, {"zrntelvo.cal.value", &values}}) {
    std::istringstream s(report->at(field));
    for (std::string c; std::getline(s, c, ',');) cells->push_back(c);
    checked[field] = true;
  }
  checked["zrntelvo.cal.signals"] = true;
  EXPECT_EQ(report->at("zrntelvo.cal.signals"), std::to_string(names.size()));
  // Equal lengths must be certain before the loop below indexes all three lists with one counter.
  ASSERT_EQ(readings.size(), names.size());
  ASSERT_EQ(values.size(), names.size());
  std::map<std::string, std::pair<std::string, std::string>> bySignal;
  for (std::size_t i = 0; i < names.size(); ++i) bySignal[names[i]] = {readings[i], values[i]};
  EXPECT_EQ(bySignal["LAMP2"], std::make_pair(std::string("1"), std::string("0")));  // an output: raw 1
  EXPECT_EQ(bySignal["KEY_SW"], std::make_pair(std::string("1"), std::string("1")));
  EXPECT_EQ(bySignal["VF0"].second, "2.5");
  EXPECT_EQ(bySignal["IF0"].second, "12.5");

  // Without the cabin's file the type comes from the length.
  const auto guessed = dissect(tshark, capture, {"zrntelvo.type", "zrntelvo.type_guessed"}, "", dir.file("guess.txt"));
  // Found by destination address, since this run does not request the module column.
  const Row* toModule0 = last(guessed, "ip.dst", "127.0.0.2");
  ASSERT_NE(toModule0, nullptr);
  EXPECT_EQ(toModule0->at("zrntelvo.type"), "0");
  EXPECT_EQ(toModule0->at("zrntelvo.type_guessed"), "1");
  checked["zrntelvo.type_guessed"] = true;

  // Fields of the motorbike rig's frames only, which this cabin has not.
  for (const char* rigOnly : {"zrntelvo.ffb.position", "zrntelvo.reset"}) checked[rigOnly] = true;
  // A name never noted in checked reads as false here, so a field newly added to the dissector
  // fails the test until an expectation covers it.
  for (const auto& f : fields) EXPECT_TRUE(checked[f]) << f << " is declared but this test does not check it";
}

}  // namespace
}  // namespace zrn::e2e
#endif
