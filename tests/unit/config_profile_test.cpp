/*
 * Checks how IniFile turns the bytes of an ini text into sections, keys and values, and how it
 * answers lookups. A parameterized test parses each small text afresh and compares one find() with
 * the expected text, or with null, which leaves the caller to its default. Plain tests then cover
 * long input, raw bytes, loading from disk and line numbers. An IniFile holds state between calls,
 * so some tests reuse one object to show that a new parse() or a failed load() drops the earlier
 * keys.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/profile.h"
#include "platform/platform.h"
#include "tests/support/testdir.h"

#if defined(__unix__)
#include <sys/stat.h>
#endif

namespace zrn {
namespace {

using namespace std::string_literals;

// The text is a std::string because two cases hold a NUL byte, which a C string could not carry.
// An expected "" and an expected nullptr are different outcomes: the key has an empty value, or
// there is no value at all.
struct Case {
  const char* what;
  std::string file;
  const char* section;
  const char* key;
  const char* expected;  // nullptr: the caller's default
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Case. Without it a failing parameter is shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class ProfileCases : public ::testing::TestWithParam<Case> {};

TEST_P(ProfileCases, FindsWhatThePlatformReaderFinds) {
  const Case& c = GetParam();
  IniFile f;
  f.parse(c.file);
  const std::string* v = f.find(c.section, c.key);
  if (!c.expected) {
    EXPECT_EQ(v, nullptr) << c.what << " gave \"" << (v ? *v : "") << "\"";
  } else {
    // ASSERT leaves the test on null, so the next line never dereferences a missing value.
    ASSERT_NE(v, nullptr) << c.what;
    EXPECT_EQ(*v, c.expected) << c.what;
  }
}

// The s suffix on the NUL cases matters: without it "[S]\nAB\0X=1\n" would stop after AB and
// become a key without '='. Literals such as "\xB1" "al" are split because a hex escape takes
// every hex digit that follows, and the a would join it. Test names come from the index, since
// GoogleTest allows no blanks or punctuation in them; a case inserted in the middle therefore
// renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Reader, ProfileCases,
    ::testing::Values(
        Case{"plain", "[S]\nA=1\n", "S", "A", "1"},
        Case{"case-insensitive names", "[Sec]\nKey=v\n", "sEC", "KEY", "v"},
        Case{"CR alone ends a line", "[S]\rA=1\rB=2", "S", "B", "2"},
        Case{"CRLF and blank lines", "\r\n\r\n[S]\r\n\r\nA=1\r\n", "S", "A", "1"},
        Case{"last line without line end", "[S]\nA=last", "S", "A", "last"},
        Case{"blanks trimmed (TAB VT FF 0x1A)", "\t[S] \x1A\n \v A \f= \t x y \x1A\n", "S", "A", "x y"},
        Case{"0xA0 is not a blank", "[S]\nA=\xA0x\xA0\n", "S", "A", "\xA0x\xA0"},
        Case{"value after the first '='", "[S]\nA=b=c\n", "S", "A", "b=c"},
        Case{"first occurrence counts", "[S]\nA=1\nA=2\n", "S", "A", "1"},
        Case{"key without '=' gives the default", "[S]\nA\n", "S", "A", nullptr},
        Case{"key without '=' still counts first", "[S]\nA\nA=2\n", "S", "A", nullptr},
        Case{"empty value is text, not default", "[S]\nA=\n", "S", "A", ""},
        Case{"absent key", "[S]\nA=1\n", "S", "B", nullptr},
        Case{"absent section", "[S]\nA=1\n", "T", "A", nullptr},
        Case{"only the first section of a name", "[S]\nA=1\n[T]\n[s]\nA=2\nB=3\n", "S", "B", nullptr},
        Case{"first section keeps its keys", "[S]\nA=1\n[T]\n[s]\nA=2\n", "S", "A", "1"},
        Case{"keys before any section: nameless", "A=0\n[S]\nA=1\n", "", "A", "0"},
        Case{"header: text after ']' ignored", "[S] trailing\nA=1\n", "S", "A", "1"},
        Case{"header name up to the last ']'", "[a]b]\nA=1\n", "a]b", "A", "1"},
        Case{"header name trimmed", "[  S  ]\nA=1\n", "S", "A", "1"},
        Case{"inner spaces of a section must match", "[S T]\nA=1\n", "S  T", "A", nullptr},
        Case{"'[' without ']' is a key line", "[S]\n[X=1\n", "S", "[X", "1"},
        Case{"';' starts a key, not a comment", "[S]\n;A=1\nA=2\n", "S", "A", "2"},
        Case{"'#' line is a key named with '#'", "[S]\n#A=1\n", "S", "#A", "1"},
        Case{"no inline comment", "[S]\nA=x ; y\n", "S", "A", "x ; y"},
        Case{"double quotes stripped", "[S]\nA=\" x \"\n", "S", "A", " x "},
        Case{"single quotes stripped", "[S]\nA='x'\n", "S", "A", "x"},
        Case{"mismatched quotes kept", "[S]\nA=\"x'\n", "S", "A", "\"x'"},
        Case{"one quote alone kept", "[S]\nA=\"\n", "S", "A", "\""},
        Case{"only one pair stripped", "[S]\nA=\"\"x\"\"\n", "S", "A", "\"x\""},
        Case{"key names keep quotes", "[S]\n\"A\"=1\n", "S", "\"A\"", "1"},
        Case{"no backslash escapes", "[S]\nA=a\\nb\n", "S", "A", "a\\nb"},
        Case{"high bytes pass", "[S\xE9]\nA\xF1=\x80\xFF\n", "S\xE9", "A\xF1", "\x80\xFF"},
        Case{"high bytes are not case-folded", "[S]\n\xC9=1\n", "S", "\xE9", nullptr},
        Case{"NUL ends the value", "[S]\nA=ab\0cd\n"s, "S", "A", "ab"},
        Case{"NUL ends the key", "[S]\nAB\0X=1\n"s, "S", "AB", "1"},
        Case{"BOM: UTF-8 into Windows-1252", "\xEF\xBB\xBF[S]\nA=se\xC3\xB1" "al \xE2\x82\xAC\n", "S", "A", "se\xF1" "al \x80"},
        Case{"BOM: unmappable becomes '?'", "\xEF\xBB\xBF[S]\nA=\xE4\xB8\xAD\n", "S", "A", "?"},
        Case{"BOM: a stray 1252 byte becomes '?'", "\xEF\xBB\xBF[S]\nA=caf\xE9!\n", "S", "A", "caf?!"},
        Case{"BOM: each lone continuation byte becomes '?'", "\xEF\xBB\xBF[S]\nA=a\x80\x80z\n", "S", "A", "a??z"},
        Case{"BOM: a cut sequence becomes one '?'", "\xEF\xBB\xBF[S]\nA=a\xE2\x82z\n", "S", "A", "a?z"},
        Case{"BOM: names decoded too", "\xEF\xBB\xBF[S\xC3\x89]\nA=1\n", "S\xC9", "A", "1"},
        Case{"no BOM: UTF-8 bytes pass unchanged", "[S]\nA=\xC3\xB1\n", "S", "A", "\xC3\xB1"}),
    [](const ::testing::TestParamInfo<Case>& i) { return "case" + std::to_string(i.index); });

TEST(Profile, LongLinesAndManyLinesAreReadWhole) {
  std::string big(200000, 'x');
  std::string file = "[S]\nA=" + big + "\n";
  for (int i = 0; i < 100000; ++i) file.append("K").append(std::to_string(i)).append("=").append(std::to_string(i)).append("\n");
  IniFile f;
  f.parse(file);
  ASSERT_NE(f.find("S", "A"), nullptr);
  EXPECT_EQ(f.find("S", "A")->size(), big.size());
  ASSERT_NE(f.find("s", "k99999"), nullptr);
  EXPECT_EQ(*f.find("s", "k99999"), "99999");
}

TEST(Profile, BinaryBytesNeverBreakTheParse) {
  std::string file;
  // 131 is odd, so the sequence passes through all 256 byte values before it repeats, 16 times in
  // 4096 bytes. Line ends, brackets, '=' and NUL are thus among them; the third byte is already a
  // CR (2 * 131 + 7 = 269, and 269 & 0xFF = 13).
  for (int i = 0; i < 4096; ++i) file.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
  // The leading line end closes whatever line the raw bytes left open; otherwise "[S]" could
  // become the tail of that line and not be a header.
  file += "\n[S]\nA=1\n";
  IniFile f;
  f.parse(file);
  ASSERT_NE(f.find("S", "A"), nullptr);
  EXPECT_EQ(*f.find("S", "A"), "1");
  // A second parse replaces the content.
  f.parse("[T]\nB=2");
  EXPECT_EQ(f.find("S", "A"), nullptr);
  EXPECT_TRUE(f.hasSection("t"));
}

TEST(Profile, LoadReportsAMissingFile) {
  IniFile f;
  // Parsed first so that there is a key to lose: after the failed load the lookup must give null,
  // not the old value.
  f.parse("[S]\nA=1");
  EXPECT_FALSE(f.load("no-such-dir-zrn/none.ini"));
  EXPECT_EQ(f.find("S", "A"), nullptr);
  EXPECT_FALSE(f.load(nullptr));
}

#if defined(__unix__)
// What is not a regular file is refused at once: a device could be endless, a FIFO without
// a writer would hold the open forever; a file past the limit is refused, not cut.
TEST(Profile, LoadRefusesWhatIsNoRegularFile) {
  zrn::test::TempDir dir;
  const std::string fifo = dir.file("fifo.ini");
  // This must succeed before the loop, because load() also fails on a missing path and would then
  // pass for the wrong reason.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  IniFile f;
  for (const std::string& path : {std::string("/dev/zero"), fifo, dir.path()}) EXPECT_FALSE(f.load(path.c_str())) << path;
  const std::string big = dir.file("big.ini");
  ASSERT_TRUE(zrn::test::writeFile(big, "[S]\nA=1\n"));
  std::string content;
  // The text is 8 bytes long, so a limit of 7 refuses it and a limit of 8 takes it whole: the
  // limit is inclusive.
  EXPECT_FALSE(platform::fileRead(big.c_str(), &content, 7));
  EXPECT_TRUE(platform::fileRead(big.c_str(), &content, 8));
  EXPECT_EQ(content, "[S]\nA=1\n");
}
#endif

}  // namespace
}  // namespace zrn

namespace zrn {
namespace {

// Lines as an editor numbers them, whatever the line ends; the first occurrence counts.
TEST(ProfileLines, KeysAndSectionsRememberTheirLine) {
  IniFile f;
  // CRLF, LF and a lone CR each end one line, and blank lines count. That puts [A] on 1, y on 4,
  // [B] on 5, Z on 6, the second [a] on 8 and the last X on 12.
  f.parse("\xEF\xBB\xBF[A]\r\nX=1\r\n\r\n  y = 2\n[B]\rZ=3\r\r[a]\nX=9\nW=4\n[C]\nX\n");
  EXPECT_EQ(f.sectionLine("A"), 1);
  EXPECT_EQ(f.keyLine("a", "x"), 2);
  EXPECT_EQ(f.keyLine("A", "Y"), 4);
  EXPECT_EQ(f.sectionLine("B"), 5);
  EXPECT_EQ(f.keyLine("B", "Z"), 6);
  EXPECT_EQ(f.keyLine("A", "W"), 0);  // in the second [a], which is ignored
  EXPECT_EQ(f.keyLine("C", "X"), 12);  // a key without "=" still has its line
  EXPECT_EQ(f.keyLine("C", "NONE"), 0);
  EXPECT_EQ(f.sectionLine("NONE"), 0);
  ASSERT_EQ(f.ignoredSections().size(), 1u);
  EXPECT_EQ(f.ignoredSections()[0].second, 8);
  // Counts just the keys with a value. If the keys of the ignored [a] were visited too, X=9 and
  // W=4 would make it 5.
  int keys = 0;
  f.forEachKey([&](const IniFile::KeyInfo& k) { keys += k.value ? 1 : 0; });
  EXPECT_EQ(keys, 3);  // X, y, Z with values; X of [C] has none
  // The text came through parse(), so there is no file path to report.
  EXPECT_EQ(f.path(), "");
}

}  // namespace
}  // namespace zrn
