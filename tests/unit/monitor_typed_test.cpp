/*
 * Checks the two pure functions behind the monitor's typed input: globMatches, which tests a name
 * against a filter pattern, and parseTypedLine, which turns a line into a kind with its filter,
 * name and value. Both are driven by tables and share no state.
 */
#include <gtest/gtest.h>

#include <string>

#include "tools/monitor/typed.h"

namespace zrn::monitor {
namespace {

// A pattern must cover the whole name. For "*ab" on "aab" the star first takes nothing and "b"
// then fails on the second "a", so the matcher has to go back and let the star take one character.
TEST(MonitorFilter, GlobMatchesNamesInAnyCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"", "", true},          {"", "A", false},          {"*", "", true},
      {"*", "LAMP1", true},    {"lamp*", "LAMP1", true},  {"*1", "LAMP1", true},
      {"L?MP1", "lamp1", true}, {"?", "", false},         {"LAMP", "LAMP1", false},
      {"*MP*", "LAMP1", true}, {"*X*", "LAMP1", false},   {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbYcZ", false}, {"*ab", "aab", true},   {"*a*ab", "aaab", true},
      {"**?", "x", true},      {"*?*?", "x", false},      {"a*", "ba", false},
  };
  for (const Case& c : cases) EXPECT_EQ(globMatches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// Stars in a row and a name that fails at its end: tried one way per position (tried
// every way, 30 stars would take seconds and 200 would never end).
TEST(MonitorFilter, ManyStarsTakeTheirLengthNotTheirCombinations) {
  const std::string name(60, 'a');
  for (int stars : {30, 200}) {
    std::string pattern;
    for (int i = 0; i < stars; ++i) pattern += "*a";
    // The name holds no "b", so each placement of the stars fails at the end. There is no time
    // limit here: exponential matching shows as a hang.
    EXPECT_FALSE(globMatches((pattern + "b").c_str(), name.c_str())) << stars;
    EXPECT_EQ(globMatches(std::string(static_cast<std::size_t>(stars), '*').c_str(), name.c_str()), true);
  }
}

TEST(MonitorTyped, LinesBecomeTheirCommands) {
  // The slash is looked at before the equals sign, so "/A=1" is a filter. Otherwise the first "="
  // splits the line, and an empty name or value is still a kSet that the caller must judge. Fields
  // a kind doesn't use stay empty.
  struct Case {
    const char* line;
    TypedLine::Kind kind;
    const char* filter;
    const char* name;
    const char* value;
  } cases[] = {
      {"", TypedLine::kNothing, "", "", ""},
      {"q", TypedLine::kQuit, "", "", ""},
      {"quit", TypedLine::kHelp, "", "", ""},
      {"/", TypedLine::kFilter, "", "", ""},
      {"/LAMP*", TypedLine::kFilter, "LAMP*", "", ""},
      {"/A=1", TypedLine::kFilter, "A=1", "", ""},
      {"LAMP1=1", TypedLine::kSet, "", "LAMP1", "1"},
      {"TEXT=a=b", TypedLine::kSet, "", "TEXT", "a=b"},
      {"=5", TypedLine::kSet, "", "", "5"},
      {"LAMP1=", TypedLine::kSet, "", "LAMP1", ""},
  };
  for (const Case& c : cases) {
    const TypedLine t = parseTypedLine(c.line);
    EXPECT_EQ(t.kind, c.kind) << c.line;
    EXPECT_EQ(t.filter, c.filter) << c.line;
    EXPECT_EQ(t.name, c.name) << c.line;
    EXPECT_EQ(t.value, c.value) << c.line;
  }
}

}  // namespace
}  // namespace zrn::monitor
