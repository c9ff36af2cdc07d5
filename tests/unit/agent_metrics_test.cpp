// The cabin agent's exposition text and support bundle container: label escaping, every
// family's type and naming, histograms, a cabin whose library is down, and the tar.gz.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "tests/support/child_process.h"
#include "tests/support/testdir.h"
#include "tools/agent/bundle.h"
#include "tools/agent/metrics.h"

namespace zrn::agent {
namespace {

// The literals are split, as in "PA\xd1" "EL", because a hex escape takes every hex digit that
// follows it and would swallow the E. A byte counts as UTF-8 only within a complete sequence: \xd1
// followed by E is not one, so it is read as a single character, U+00D1, and written as \xc3\x91.
TEST(AgentMetrics, LabelValuesAreEscapedAndUtf8) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"back\\slash", "back\\\\slash"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"two\nlines", "two\\nlines"},
      {"PA\xc3\x91" "EL", "PA\xc3\x91" "EL"},          // UTF-8 stays
      {"PA\xd1" "EL", "PA\xc3\x91" "EL"},              // a Windows-1252 byte becomes UTF-8
      {"cut\xc3", "cut\xc3\x83"},                      // a sequence cut short: its byte as Latin-1
      {"\xe2\x82\xac", "\xe2\x82\xac"},                // three bytes
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeLabel(c.in), c.out) << c.in;
}

// Every field set, with names that need escaping.
CabinFigures fullCabin() {
  // The family test below wants at least one sample of every declared family, so a new family that
  // depends on data must get its figures here or that test fails.
  CabinFigures f;
  f.cabin = "cabin \"12\"";
  f.agentVersion = "1.1.0";
  f.libraryVersion = "1.1.0";
  f.up = f.started = f.calibrating = f.stalled = true;
  f.cycles = 123456;
  // Bucket bounds in milliseconds, the count of each bucket on its own with one more for what
  // exceeds the last bound, then the sum in milliseconds. The rendered text is cumulative and in
  // seconds: 1, 501, 521, and 1 + 500 + 20 + 3 = 524 for +Inf, with the sum 1.2345.
  f.period = {{0.5, 1, 2}, {1, 500, 20, 3}, 1234.5};
  f.hostTimeoutMs = 500;
  f.safe = true;
  f.safeEntries = 2;
  f.lastWriteAgeMs = 750;
  f.logLines[0] = 1, f.logLines[1] = 2, f.logLines[2] = 30, f.logLines[3] = 4;
  for (int m = 0; m < 2; ++m) {
    ModuleFigure x;
    x.index = m;
    x.name = m == 0 ? "PA\xd1" "EL" : "back\\slash";
    x.address = "127.0.0." + std::to_string(m + 2);
    x.type = m == 0 ? 0 : 100;
    x.linked = m == 0;
    x.framesSent = 1000, x.answers = 900, x.lost = 92, x.sendErrors = 1, x.unlinks = 1;
    x.rejected[0] = 1, x.rejected[1] = 2, x.rejected[2] = 8;
    x.sinceAnswerMs = 1.5;
    // The counts 10 + 800 + 90 add up to the 900 answers above.
    x.roundTrip = {{0.5, 1}, {10, 800, 90}, 600};
    f.modules.push_back(x);
  }
  JoystickFigure j;
  j.index = 0, j.present = true, j.device = 0, j.name = j.lastName = "Wheel \"X\"", j.vendor = 0x46d, j.product = 0xc294;
  f.joysticks.push_back(j);
  JoystickFigure gone;
  // Only lastName is given, so the name label has to come from it when the device is gone.
  gone.index = 1, gone.lastName = "Pedals";
  f.joysticks.push_back(gone);
  f.bundles["unlink"] = 3;
  f.recorderDatagrams = 10, f.recorderLost = 1, f.recorderBytes = 262144, f.recorderSpanS = 59.5;
  f.netArmed = f.netActive = true;
  f.netActivations = 1, f.netFramesSent = 50, f.netLastTimeToSafeMs = 320;
  return f;
}

// The family a sample's name belongs to (histograms add _bucket, _sum, _count).
std::string familyOf(const std::string& sample, const std::map<std::string, std::string>& types) {
  // The exact name goes first, so a family whose own name ends in _count or _sum is not cut down
  // to a shorter one.
  if (types.count(sample)) return sample;
  for (const char* suffix : {"_bucket", "_sum", "_count"}) {
    const std::string s(suffix);
    if (sample.size() > s.size() && sample.compare(sample.size() - s.size(), s.size(), s) == 0) {
      const std::string base = sample.substr(0, sample.size() - s.size());
      // The suffixes belong to histograms alone: x_sum beside a gauge x is an undeclared sample
      // and falls through to the empty result.
      if (types.count(base) && types.at(base) == "histogram") return base;
    }
  }
  return "";
}

TEST(AgentMetrics, EveryFamilyHasItsTypeAndNamingAndEverySampleADeclaredFamily) {
  const std::string text = renderMetrics(fullCabin());
  std::map<std::string, std::string> declared;
  for (const auto& [name, type] : metricFamilies()) declared[name] = type;
  std::map<std::string, std::string> typed;  // from the # TYPE lines
  std::set<std::string> sampled;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 tests for a prefix; substr(7) then skips "# TYPE ".
    if (line.rfind("# TYPE ", 0) == 0) {
      std::istringstream l(line.substr(7));
      std::string name, type;
      l >> name >> type;
      EXPECT_EQ(typed.count(name), 0u) << "declared twice: " << name;
      typed[name] = type;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    const std::string name = line.substr(0, line.find('{'));
    // typed holds only the lines read so far, so a sample placed above its own # TYPE line finds
    // no family and stops the test.
    const std::string family = familyOf(name, typed);
    ASSERT_FALSE(family.empty()) << "sample before or without its # TYPE: " << line;
    sampled.insert(family);
    // The brace in the pattern makes cabin the first label of every sample, with the quotes in its
    // value escaped.
    EXPECT_NE(line.find("{cabin=\"cabin \\\"12\\\"\""), std::string::npos) << line;
  }
  for (const auto& [name, type] : declared) {
    // operator[] adds an empty type for a family missing from the text, so the comparison fails
    // here without a crash.
    EXPECT_EQ(typed[name], type) << name;
    EXPECT_EQ(sampled.count(name), 1u) << "no sample of " << name;
    EXPECT_EQ(name.rfind("zrntelvo_", 0), 0u) << name;
    const bool total = name.size() > 6 && name.compare(name.size() - 6, 6, "_total") == 0;
    // Compares two booleans, so it fails both for a counter without _total and for another type
    // that has it.
    EXPECT_EQ(total, type == "counter") << name;  // counters end in _total, nothing else does
    if (type == "histogram") {
      EXPECT_NE(name.find("_seconds"), std::string::npos) << name;
    }
  }
  // The loop has left every declared name in typed, so a larger size means the text has a family
  // that metricFamilies() does not list.
  EXPECT_EQ(typed.size(), declared.size());
  // Histograms: cumulative buckets in seconds, +Inf equal to the count.
  EXPECT_NE(text.find("zrntelvo_cycle_period_seconds_bucket{cabin=\"cabin \\\"12\\\"\",le=\"0.0005\"} 1\n"),
            std::string::npos);
  // 1 + 500 + 20 = 521 periods of at most 2 ms.
  EXPECT_NE(text.find("zrntelvo_cycle_period_seconds_bucket{cabin=\"cabin \\\"12\\\"\",le=\"0.002\"} 521\n"),
            std::string::npos);
  EXPECT_NE(text.find("zrntelvo_cycle_period_seconds_bucket{cabin=\"cabin \\\"12\\\"\",le=\"+Inf\"} 524\n"),
            std::string::npos);
  EXPECT_NE(text.find("zrntelvo_cycle_period_seconds_count{cabin=\"cabin \\\"12\\\"\"} 524\n"), std::string::npos);
  EXPECT_NE(text.find("zrntelvo_cycle_period_seconds_sum{cabin=\"cabin \\\"12\\\"\"} 1.2345\n"), std::string::npos);
  // The module labels, escaped and UTF-8; the rejected reasons by the fleet's names.
  EXPECT_NE(text.find("module=\"0\",name=\"PA\xc3\x91" "EL\",type=\"0\",address=\"127.0.0.2\"} 1\n"), std::string::npos);
  EXPECT_NE(text.find("name=\"back\\\\slash\""), std::string::npos);
  for (const char* reason : {"wrong_address", "unknown_module", "late"})
    EXPECT_NE(text.find(std::string("reason=\"") + reason + "\""), std::string::npos) << reason;
  // An unplugged joystick keeps its series under the name it had.
  EXPECT_NE(text.find("zrntelvo_joystick_present{cabin=\"cabin \\\"12\\\"\",index=\"1\",name=\"Pedals\"} 0\n"),
            std::string::npos);
}

TEST(AgentMetrics, ACabinWhoseLibraryIsDownShowsOnlyTheAgentsOwnSeries) {
  CabinFigures f = fullCabin();
  // All other figures stay filled in, so what is absent below was left out because of up and not
  // for lack of data. The search covers the whole text, so even a # TYPE line of those families
  // would fail it.
  f.up = false;
  const std::string text = renderMetrics(f);
  EXPECT_NE(text.find("zrntelvo_up{cabin=\"cabin \\\"12\\\"\"} 0\n"), std::string::npos);
  for (const char* absent : {"zrntelvo_started", "zrntelvo_module_", "zrntelvo_cycles_total", "zrntelvo_joystick",
                             "zrntelvo_host_safe_state"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  EXPECT_NE(text.find("zrntelvo_build_info"), std::string::npos);
  EXPECT_NE(text.find("zrntelvo_recorder_bytes"), std::string::npos);
}

// promtool, Prometheus's own check of the format, on both texts.
TEST(AgentMetrics, PromtoolAcceptsTheExposition) {
  if (zrn::test::runProgram({"/bin/sh", "-c", "command -v promtool"}, {}, "", 10000) != 0)
    GTEST_SKIP() << "no promtool on PATH (Debian package prometheus)";
  zrn::test::TempDir dir;
  for (bool up : {true, false}) {
    CabinFigures f = fullCabin();
    f.up = up;
    const std::string file = dir.file(up ? "up.txt" : "down.txt");
    const std::string text = renderMetrics(f);
    ASSERT_TRUE(platform::fileReplace(file.c_str(), text.data(), text.size()));
    const std::string out = dir.file("promtool.txt");
    // The redirection puts error output into the same file, so the next check also catches remarks
    // that leave the exit code at 0.
    EXPECT_EQ(zrn::test::runProgram({"/bin/sh", "-c", "promtool check metrics < '" + file + "' 2>&1"}, {}, out, 30000), 0)
        << zrn::test::readFile(out);
    EXPECT_EQ(zrn::test::readFile(out), "") << "promtool's remarks";
  }
}

TEST(AgentBundle, TarGzRoundTripsAndSystemTarReadsIt) {
  TarGz t;
  std::string big(200000, '\0');
  // The pattern repeats every 251 bytes, which does not divide tar's 512-byte blocks, so
  // neighbouring blocks differ and a shifted or swapped one shows. The size is no multiple of 512
  // either (390 blocks and 320 bytes), so the last block needs padding.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  const std::map<std::string, std::string> files = {
      {"README.txt", "hello\n"}, {"capture.pcap", big}, {"config/cabin.ini", "[HW_SETTINGS]\n"}, {"empty.txt", ""}};
  for (const auto& [name, bytes] : files) t.add(name, bytes, 1700000000);
  const std::string gz = t.finish();
  std::map<std::string, std::string> back;
  std::string error;
  ASSERT_TRUE(readTarGz(gz, &back, &error)) << error;
  EXPECT_EQ(back, files);
  std::string broken = gz;
  // One flipped bit in the middle, inside the compressed data; gzip's trailing CRC-32 lets the
  // reader notice it.
  broken[broken.size() / 2] ^= 1;
  std::map<std::string, std::string> none;
  EXPECT_FALSE(readTarGz(broken, &none, &error));
  EXPECT_FALSE(readTarGz("not a bundle", &none, &error));
  // The skip comes after the in-memory checks, which therefore run even where tar is not
  // installed.
  if (zrn::test::runProgram({"/bin/sh", "-c", "command -v tar"}, {}, "", 10000) != 0) GTEST_SKIP() << "no tar";
  zrn::test::TempDir dir;
  const std::string archive = dir.file("b.tar.gz");
  ASSERT_TRUE(platform::fileReplace(archive.c_str(), gz.data(), gz.size()));
  ASSERT_EQ(zrn::test::runProgram({"/bin/sh", "-c", "tar -xzf '" + archive + "' -C '" + dir.path() + "'"}, {}, "", 30000), 0);
  for (const auto& [name, bytes] : files) EXPECT_EQ(zrn::test::readFile(dir.file(name)), bytes) << name;
}

// The usual check value of the CRC-32 that gzip uses; a wrong polynomial, bit order, start value
// or final inversion would change it.
TEST(AgentBundle, Crc32OfAKnownText) { EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u); }

}  // namespace
}  // namespace zrn::agent
