/*
 * Checks what the log leaves on disk, byte for byte, and compares its number formatting with
 * printf. The fixture runs each test in its own temporary working directory and clears the created
 * flag and the debug mode, because process and cabin are globals that outlive a test. A test that
 * wants output calls createLogFile first, logs, then reads the file back under the name kept in
 * process. The number tests at the end need neither file nor fixture.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/records.h"
#include "core/state.h"
#include "platform/platform.h"
#include "tests/support/testdir.h"

namespace zrn {
namespace {

// The log name is relative, so cd_ must be built after dir_, whose path it takes; members are
// destroyed in reverse, so cd_ also goes before the directory does.
class Log : public ::testing::Test {
 protected:
  void SetUp() override {
    process.logCreated = false;
    cabin.settings.options.debugMode = false;
  }
  void TearDown() override {
    process.logCreated = false;
    cabin.settings.options.debugMode = false;
  }
  std::string logText() const { return test::readFile(process.logFileName); }
  test::TempDir dir_;
  test::ScopedChdir cd_{dir_.path()};
};

// Rebuilds the expected name with zero-padded fields, so month 3 gives 03. With a four-digit year
// the name has 37 characters and fits the buffer.
std::string nameFor(const platform::LocalTime& t) {
  char name[64];
  std::snprintf(name, sizeof name, "./ZRNTelvoLogfile_%04d%02d%02d_%02d%02d%02d.log", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return name;
}

TEST_F(Log, FileIsNamedFromTheLocalTimeAndCreatedEmpty) {
  const platform::LocalTime before = platform::localTime();
  ASSERT_TRUE(createLogFile());
  const platform::LocalTime after = platform::localTime();
  EXPECT_TRUE(process.logCreated);
  const std::string name = process.logFileName;
  // The clock may pass into the next second during creation, so the name may match the time read
  // before or after it.
  EXPECT_TRUE(name == nameFor(before) || name == nameFor(after)) << name;
  // substr(2) drops the leading "./" so that the name can be appended to the directory path.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_.file(name.substr(2))));
  EXPECT_EQ(logText(), "");
  // A new creation truncates a file of the same name.
  logLine("old");
  ASSERT_TRUE(createLogFile());
  // If the second call falls in a later second it makes a new file instead; logText follows
  // process.logFileName, so the result is empty either way.
  EXPECT_EQ(logText(), "");
}

TEST_F(Log, LinesAreClockPrefixMessageAndLineFeed) {
  ASSERT_TRUE(createLogFile());
  logLine("first");
  logLine("\nwith line feeds\n\n");
  // A null message still produces a line: the prefix, nothing after it, and the line feed.
  logLine(nullptr);
  logf("value %d of %s", 42, "GEAR");
  // Read after the last logged line, so it is an upper bound for every prefix; the 1.0 allowed
  // below covers rounding to whole milliseconds.
  const double now = platform::processClockMs();
  // Each line is "<whole ms>: " and the message as given; replace the prefixes by "#".
  const std::string text = logText();
  std::string shape;
  // Starts below zero so that a first prefix of 0 passes the check for non-decreasing times.
  double lastMs = -1;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t digits = i;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    ASSERT_GT(digits, i) << text;
    ASSERT_EQ(text.compare(digits, 2, ": "), 0) << text;
    const double ms = std::stod(text.substr(i, digits - i));
    EXPECT_LE(lastMs, ms);
    EXPECT_LE(ms, now + 1.0);  // the process clock, not some other time
    lastMs = ms;
    const std::size_t end = text.find('\n', digits) + 1;
    shape.append("#").append(text, digits, end - digits);
    i = end;
    // the message of the second line holds line feeds of its own
    if (shape == "#: first\n#: \n") {
      // The second message starts with a line feed, so its remainder has no prefix and would fail
      // the digit check above. It is stepped over here: 15 characters, the message's own two line
      // feeds and the one logLine adds.
      shape += "with line feeds\n\n\n";
      i += std::strlen("with line feeds\n\n\n");
    }
  }
  EXPECT_EQ(shape, "#: first\n#: \nwith line feeds\n\n\n#: \n#: value 42 of GEAR\n");
}

TEST_F(Log, MessagesBecomeWindows1252AndArgumentsPassByteForByte) {
  ASSERT_TRUE(createLogFile());
  logf("señal");
  // The format is converted, so the euro sign becomes the single byte 80 hex, while the argument
  // already holds F1 and must come through untouched.
  logf("Señal %s, ¡€!", "VOLANTE_\xF1");
  logLine("raw \xF1 stays");
  const std::string text = logText();
  EXPECT_NE(text.find(": \x73\x65\xF1\x61\x6C\n"), std::string::npos);
  // The literal is split after F1 because a hex escape takes in every hex digit that follows, and
  // the next letter is an "a".
  EXPECT_NE(text.find(": Se\xF1" "al VOLANTE_\xF1, \xA1\x80!\n"), std::string::npos);
  EXPECT_NE(text.find(": raw \xF1 stays\n"), std::string::npos);
}

TEST_F(Log, Utf8ToCp1252) {
  // Each character without a 1252 form gives one question mark, however many bytes it had. Input
  // that is not valid UTF-8 comes out as it went in; were the overlong sequence decoded to NUL,
  // the "x" after it would be lost.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xB1\xC3\xA9\xC2\xA1", "\xF1\xE9\xA1"},             // ñ é ¡
      {"\xE2\x82\xAC\xE2\x80\xA6\xC5\x93", "\x80\x85\x9C"},     // € … œ
      {"\xE4\xB8\xAD|\xF0\x9F\x98\x80", "?|?"},                 // no 1252 form
      {"\xF1\xFF", "\xF1\xFF"},                                 // not UTF-8: unchanged
      {"end\xC3", "end\xC3"},                                   // cut sequence
      {"\xE0\x80\x80x", "\xE0\x80\x80x"},                       // overlong NUL is not a terminator
  };
  for (const Case& c : cases) {
    char out[64];
    utf8ToCp1252(c.in, out, sizeof out);
    EXPECT_STREQ(out, c.out) << c.in;
  }
  char small[4];
  // The size counts the terminator: 4 bytes hold "abc" and the NUL.
  utf8ToCp1252("abcdef", small, sizeof small);
  EXPECT_STREQ(small, "abc");
}

TEST_F(Log, LinesWithoutALogFileAreDropped) {
  logLine("nobody hears this");
  logf("nor %s", "this");
  // With debug mode on, the missing log file is the only reason left for dropping the line.
  cabin.settings.options.debugMode = true;
  debugLogf("nor this");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(Log, DebugLinesAndConsoleOnlyInDebugMode) {
  ASSERT_TRUE(createLogFile());
  ::testing::internal::CaptureStdout();
  debugLogf("DEBUG: hidden %d", 1);
  consolef("hidden\n");
  cabin.settings.options.debugMode = true;
  debugLogf("DEBUG: shown %d", 2);
  consolef("\nConexión %s\n", "ok");
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The exact match also shows that debugLogf writes nothing to stdout, even in debug mode.
  EXPECT_EQ(out, "\nConexi\xF3n ok\n");
  const std::string text = logText();
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_NE(text.find(": DEBUG: shown 2\n"), std::string::npos);
}

TEST_F(Log, LongLinesAreWrittenWhole) {
  ASSERT_TRUE(createLogFile());
  const std::string big(20000, 'z');
  logLine(big.c_str());
  const std::string text = logText();
  // The prefix's end and the line feed are part of the search, so a line cut or split at either
  // end is not found.
  EXPECT_NE(text.find(": " + big + "\n"), std::string::npos);
}

// A burst may gather its lines, but the file ends up with every line, in order, and the
// same bytes as without one, even when the lines overflow the gathering buffer.
TEST_F(Log, BurstLinesReachTheFileInOrder) {
  ASSERT_TRUE(createLogFile());
  logLine("before");
  const std::string big(70000, 'b');
  {
    // The burst lasts until the closing brace, so "before" and "after" are logged outside it and
    // show that order holds across both edges.
    LogBurst burst;
    for (int i = 0; i < 3000; ++i) logf("line %d", i);
    logLine(big.c_str());
    logLine("last of the burst");
  }
  logLine("after");
  std::vector<std::string> messages;
  std::istringstream in(logText());
  for (std::string l; std::getline(in, l);) {
    const std::size_t colon = l.find(": ");
    ASSERT_NE(colon, std::string::npos) << l.substr(0, 40);
    messages.push_back(l.substr(colon + 2));
  }
  // 3000 numbered lines plus "before", the big line, the last of the burst and "after".
  ASSERT_EQ(messages.size(), 3004u);
  EXPECT_EQ(messages[0], "before");
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(messages[1 + i], "line " + std::to_string(i));
  EXPECT_EQ(messages[3001], big);
  EXPECT_EQ(messages[3002], "last of the burst");
  EXPECT_EQ(messages[3003], "after");
}

// Outside a burst every line opens the file anew: a log removed while the host runs is made again.
TEST_F(Log, RemovedLogIsMadeAgainByTheNextLine) {
  ASSERT_TRUE(createLogFile());
  logLine("one");
  std::filesystem::remove(process.logFileName);
  logLine("two");
  const std::string text = logText();
  EXPECT_EQ(text.find("one"), std::string::npos);
  EXPECT_NE(text.find(": two\n"), std::string::npos);
}

}  // namespace
}  // namespace zrn

namespace zrn {
namespace {

// The log's own conversions must write what printf writes: a table of the cases that
// matter (signs, zeros, carries, ties, huge and non-finite values) and a sweep of floats.
TEST(LogNumbers, FixedTextIsPrintfs) {
  // Failures print the bit pattern because NaNs and tiny values can't be told apart as text. The
  // returned length must exclude the terminator.
  auto same3 = [](float v) {
    char mine[kFixed3Cap], theirs[kFixed3Cap];
    const std::size_t n = formatFixed3(v, mine);
    std::snprintf(theirs, sizeof theirs, "%0.3f", static_cast<double>(v));
    EXPECT_STREQ(mine, theirs) << "float bits " << std::hex << std::bit_cast<uint32_t>(v);
    EXPECT_EQ(n, std::strlen(mine));
  };
  auto sameWhole = [](double v) {
    char mine[kFixed3Cap], theirs[kFixed3Cap];
    const std::size_t n = formatWhole(v, mine);
    std::snprintf(theirs, sizeof theirs, "%.0f", v);
    EXPECT_STREQ(mine, theirs) << v;
    EXPECT_EQ(n, std::strlen(mine));
  };
  // 0.0625 and 0.1875 are exact in binary, so they are true ties and go to the even digit: 0.062
  // and 0.188. 0.9996 carries into 1.000, and -0.0004 keeps its sign as -0.000.
  for (float v : {0.0f, -0.0f, 0.0004f, -0.0004f, 0.0005f, 0.0625f, 0.1875f, 0.9995f, 0.9996f, 1.0f, 2.5f, -4.5f,
                  9.9999f, 99999.99f, 1e15f, 3.4e38f, -3.4e38f, std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                  std::numeric_limits<float>::denorm_min()})
    same3(v);
  // Ties again go to even: 0.5 gives 0, 1.5 and 2.5 both give 2, and 999.5 carries to 1000.
  for (double v : {0.0, 0.4, 0.5, 1.5, 2.5, 999.5, 1234.49999, 86399999.7, 1e15, 1e300, -3.7,
                   std::numeric_limits<double>::quiet_NaN()})
    sameWhole(v);
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> voltage(-10.0f, 10.0f);
  std::uniform_real_distribution<double> ms(0.0, 1e9);
  for (int i = 0; i < 20000; ++i) {
    same3(voltage(rng));
    same3(std::bit_cast<float>(static_cast<uint32_t>(rng())));  // any bit pattern
    sameWhole(ms(rng));
  }
}

}  // namespace
}  // namespace zrn
