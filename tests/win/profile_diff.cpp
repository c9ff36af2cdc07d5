// Differential test: our INI reader and value readers against the platform's own
// GetPrivateProfileStringA / GetPrivateProfileIntA, over a corpus of awkward files.
//
// Where the configuration rules leave a behaviour to the platform reader, both must agree.
// A query that carries a note is a listed difference: our reader must give the expected
// value and the platform reader must give something else (a note that no longer differs
// is stale and fails too, so the list stays true). Kinds of note:
//   Deliberate: our rules fix the behaviour and they are not the platform's.
//   Accepted: a corner no configuration can reach, where ours simply differs.
//   Wine: the observations of the real platform reader (the reader table in our rules)
//         hold, and Wine's reader differs from real Windows in that corner.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/profile.h"
#include "config/values.h"

namespace {

constexpr const char* kTextDefault = "<default>";
constexpr int kIntDefault = -777;
constexpr DWORD kTextBuffer = 1500;  // the text reader keeps at most 1499 characters

struct Diff {
  const char* note = nullptr;  // nullptr: no listed difference, results must agree
  const char* ours = nullptr;  // our expected result (text, or decimal integer)
};

struct Query {
  const char* section;
  const char* key;
  Diff text{};
  Diff integer{};
};

struct Case {
  const char* name;
  std::string bytes;
  std::vector<Query> queries;
};

// A literal's bytes, NULs included (without the terminator).
template <std::size_t N>
std::string S(const char (&bytes)[N]) {
  return std::string(bytes, N - 1);
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

std::string manyLines() {
  std::string s = "[BIG]\r\n";
  for (int i = 0; i < 20000; ++i) s += "KEY_" + std::to_string(i) + "=" + std::to_string(i * 7) + "\r\n";
  s += "[AFTER]\r\nLAST=end\r\n";
  return s;
}

const char* kHexDiff = "Deliberate: integers are decimal with an optional minus; the platform also reads 0x hex";
const char* kUtf16Diff =
    "Deliberate: configuration files are single-byte text (or UTF-8 with a byte-order mark); the platform also "
    "reads UTF-16";
const char* kEmptyHeader =
    "Accepted: no configuration section is unnamed. The platform keeps an unnamed section for the lines before "
    "the first header even when there are none, so a later \"[]\" is its ignored duplicate; ours starts the "
    "unnamed section at \"[]\"";
const char* kPlusDiff =
    "Deliberate: integers are decimal with an optional minus only; the platform also takes a plus sign";

std::vector<Case> corpus() {
  std::vector<Case> c;
  c.push_back({"basic",
               "[MAIN]\r\nKEY=value\r\nNUM=42\r\n",
               {{"MAIN", "KEY"}, {"main", "key"}, {"Main", "Num"}, {"MAIN", "MISSING"}, {"NOSECTION", "KEY"}}});
  c.push_back({"line ends",
               "[A]\nLF=1\n[B]\rCR=2\r[C]\r\nCRLF=3\r\n[D]\n\rLFCR=4\n\r\r\n\n\nAFTERBLANKS=5\n[E]\nNOEND=6",
               {{"A", "LF"}, {"B", "CR"}, {"C", "CRLF"}, {"D", "LFCR"}, {"D", "AFTERBLANKS"}, {"E", "NOEND"}}});
  c.push_back({"blanks",
               " \t[ SEC ] \t\r\n  KEY  =  inner  blanks \t \r\n\v\fVT=\v\fx\v\f\r\nSUB=\x1A" "y\x1A\r\n"
               "NBSP=\xA0z\xA0\r\n\xA0NBKEY=w\r\n",
               {{"SEC", "KEY"}, {"SEC", "VT"}, {"SEC", "SUB"}, {"SEC", "NBSP"}, {"SEC", "\xA0NBKEY"}, {"SEC", "NBKEY"}}});
  c.push_back({"section headers",
               "[A] text after\r\nK1=a\r\n[B]]x]\r\nK2=b\r\n[C\r\nK3=c\r\n[ D  E ]\r\nK4=d\r\n[X=Y]\r\n"
               "K5=e\r\n[H=not a header\r\n[]\r\nK6=f\r\n[ ]\r\nK7=g\r\n[G\r\n",
               {{"A", "K1"},
                {"B]]x", "K2"},
                {"B]x", "K2"},
                {"B", "K2"},
                {"B]]x", "[C"},
                {"B]]x", "K3"},
                {"C", "K3"},
                {"D  E", "K4"},
                {"D E", "K4"},
                {"X=Y", "K5"},
                {"X", "Y]"},
                {"X=Y", "[H"},
                {"", "K6", {kEmptyHeader, "f"}, {kEmptyHeader, "0"}},
                {"", "K7"},
                {"", "[G"}}});
  c.push_back({"duplicate sections and keys",
               "[A]\r\nK=first\r\nK=second\r\nBARE\r\nBARE=late\r\n[B]\r\nX=1\r\n[a]\r\nK=third\r\nL=only in "
               "second\r\n",
               {{"A", "K"}, {"A", "L"}, {"A", "BARE"}, {"B", "X"}}});
  c.push_back({"key forms",
               "[K]\r\nEMPTY=\r\nBLANKVALUE=   \r\n=novalue\r\nEQ==v\r\nTWO = a=b \r\nNOEQ\r\n",
               {{"K", "EMPTY"}, {"K", "BLANKVALUE"}, {"K", "EQ"}, {"K", "TWO"}, {"K", "NOEQ"}, {"K", ""}}});
  c.push_back({"comments are keys",
               "[C]\r\n;K=1\r\n#H=2\r\nK=x ; y\r\nH=x # y\r\n; spaced = 3\r\n",
               {{"C", ";K"}, {"C", "#H"}, {"C", "K"}, {"C", "H"}, {"C", "; spaced"}}});
  c.push_back({"quotes",
               "[Q]\r\nD=\"v\"\r\nS='v'\r\nMIX=\"v'\r\nONE=\"\r\nTWO=\"\"\r\nIN=\" a \"\r\nPAD=  \"b\"  \r\n"
               "MID=\"a\"b\"\r\n\"QK\"=qk\r\nESC=\\\"e\\\"\r\n[\"QS\"]\r\nX=qs\r\n",
               {{"Q", "D"},
                {"Q", "S"},
                {"Q", "MIX"},
                {"Q", "ONE"},
                {"Q", "TWO"},
                {"Q", "IN"},
                {"Q", "PAD"},
                {"Q", "MID"},
                {"Q", "\"QK\""},
                {"Q", "QK"},
                {"Q", "ESC"},
                {"\"QS\"", "X"},
                {"QS", "X"}}});
  c.push_back({"long values",
               "[L]\r\nV1499=" + repeat('a', 1499) + "\r\nV1500=" + repeat('b', 1500) + "\r\nV70000=" +
                   repeat('c', 70000) + "\r\n" + repeat('K', 3000) + "=longkey\r\n[" + repeat('S', 3000) +
                   "]\r\nX=longsection\r\n",
               {{"L", "V1499"}, {"L", "V1500"}, {"L", "V70000"}, {"L", nullptr}, {nullptr, "X"}}});
  c.push_back({"bytes above 0x7F",
               "[S\xC9\xC7]\r\nK\xC9Y=caf\xE9 \x80\x81\x8D\x9F\xFF\r\n\xDF=sz\r\n",
               {{"S\xC9\xC7", "K\xC9Y"},
                {"S\xC9\xC7", "\xDF"},
                {"s\xE9\xE7", "K\xC9Y"},  // accented letters do not fold
                {"S\xC9\xC7", "k\xE9y"}}});
  c.push_back({"UTF-8 byte-order mark",
               "\xEF\xBB\xBF[B\xC3\x89]\r\nK=caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD\r\n\xC3\x89=e\r\n",
               {{"B\xC9", "K"}, {"B\xC9", "\xC9"}}});
  // After the mark, malformed bytes are decoded as the platform decodes UTF-8: each
  // maximal ill-formed part (a cut sequence, a byte that can never start one, a stray
  // continuation byte) becomes one replacement character, which has no 1252 form: "?".
  c.push_back({"UTF-8 byte-order mark, awkward text",
               "\xEF\xBB\xBF[U]\r\nBAD=caf\xE9!\r\nSHORT=\xC3\r\nEMOJI=a\xF0\x9F\x98\x80" "b\r\nLATE=\xEF\xBB\xBFx\r\n"
               "CUT=a\xE2\x82z\r\nOVERLONG=a\xC0\xAFz\r\nLONE=a\x80\x80z\r\n",
               {{"U", "BAD"}, {"U", "SHORT"}, {"U", "CUT"}, {"U", "OVERLONG"}, {"U", "LONE"}, {"U", "EMOJI",
                 {"Wine: a character without a Windows-1252 form becomes one \"?\" on the real platform; Wine "
                  "writes one for each UTF-16 unit of a character beyond the 16-bit range",
                  "a?b"}}, {"U", "LATE"}}});
  c.push_back({"byte-order mark inside the file",
               "[M]\r\n\xEF\xBB\xBFK=v\r\nV=\xEF\xBB\xBF\r\n",
               {{"M", "\xEF\xBB\xBFK"}, {"M", "K"}, {"M", "V"}}});
  c.push_back({"UTF-16 file",
               S("\xFF\xFE[\0W\0]\0\r\0\n\0K\0=\0v\0\r\0\n\0"),
               {{"W", "K", {kUtf16Diff, kTextDefault}, {kUtf16Diff, "-777"}}}});
  c.push_back({"NUL bytes",
               S("[N]\r\nV=ab\0cd\r\nK\0X=kx\r\nAFTER=ok\r\n"),
               {{"N", "V"}, {"N", "K"}, {"N", "AFTER"}}});
  c.push_back({"keys before any section",
               "TOP=t\r\n[A]\r\nK=a\r\n",
               {{"A", "K"}, {"A", "TOP"}, {"", "TOP"}}});
  c.push_back({"integers",
               "[I]\r\nPLAIN=5\r\nNEG=-5\r\nTRAIL=12abc\r\nSPACED= 7 \r\nWRAP=4294967297\r\nNEGWRAP=-2147483649\r\n"
               "EMPTY=\r\nWORD=abc\r\nMINUS=-\r\nZEROS=007\r\nHEX=0x10\r\nPLUS=+5\r\nQUOTED=\"9\"\r\n",
               {{"I", "PLAIN"},
                {"I", "NEG"},
                {"I", "TRAIL"},
                {"I", "SPACED"},
                {"I", "WRAP"},
                {"I", "NEGWRAP"},
                {"I", "EMPTY"},
                {"I", "WORD"},
                {"I", "MINUS"},
                {"I", "ZEROS"},
                {"I", "HEX", {}, {kHexDiff, "0"}},
                {"I", "PLUS", {}, {kPlusDiff, "0"}},
                {"I", "QUOTED"},
                {"I", "ABSENT"}}});
  c.push_back({"20 000-key file", manyLines(), {{"BIG", "KEY_0"}, {"BIG", "key_19999"}, {"AFTER", "LAST"}}});
  return c;
}

std::string printable(const std::string& s) {
  std::string o;
  for (unsigned char ch : s.substr(0, 60)) {
    if (ch >= 0x20 && ch < 0x7F) {
      o += static_cast<char>(ch);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", ch);
      o += b;
    }
  }
  if (s.size() > 60) o += "...(" + std::to_string(s.size()) + " bytes)";
  return o;
}

int failures = 0;
bool verbose = false;

// Compares one result pair against its listed difference, if any.
void check(const char* what, const Case& k, const Query& q, const Diff& d, const std::string& ours,
           const std::string& platform) {
  const char* sec = q.section ? q.section : "(null)";
  const char* key = q.key ? q.key : "(null)";
  if (verbose)
    std::printf("  %s [%s] %s/%s: ours \"%s\", platform \"%s\"\n", what, k.name, printable(sec).c_str(),
                printable(key).c_str(), printable(ours).c_str(), printable(platform).c_str());
  if (!d.note) {
    if (ours != platform) {
      std::printf("FAIL %s [%s] %s/%s: ours \"%s\", platform \"%s\"\n", what, k.name, printable(sec).c_str(),
                  printable(key).c_str(), printable(ours).c_str(), printable(platform).c_str());
      ++failures;
    }
    return;
  }
  if (ours != d.ours) {
    std::printf("FAIL %s [%s] %s/%s: ours \"%s\", expected \"%s\" (%s)\n", what, k.name, printable(sec).c_str(),
                printable(key).c_str(), printable(ours).c_str(), printable(d.ours).c_str(), d.note);
    ++failures;
  } else if (ours == platform) {
    std::printf("FAIL %s [%s] %s/%s: listed difference no longer differs (%s)\n", what, k.name,
                printable(sec).c_str(), printable(key).c_str(), d.note);
    ++failures;
  } else {
    std::printf("  listed %s [%s] %s/%s: ours \"%s\", platform \"%s\": %s\n", what, k.name, printable(sec).c_str(),
                printable(key).c_str(), printable(ours).c_str(), printable(platform).c_str(), d.note);
  }
}

bool writeFile(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) && n == bytes.size();
  return CloseHandle(h) && ok;
}

}  // namespace

int main(int argc, char** argv) {
  verbose = argc > 1 && std::strcmp(argv[1], "-v") == 0;
  // The platform's narrow functions convert through the ANSI code page; the rules are
  // those of Windows-1252.
  if (GetACP() != 1252) {
    std::printf("FAIL: the ANSI code page is %u, not 1252 (run with a Western European locale)\n", GetACP());
    return 1;
  }
  char tmp[MAX_PATH];
  if (!GetTempPathA(MAX_PATH, tmp)) return std::printf("FAIL: no temporary folder\n"), 1;
  std::string dir = std::string(tmp) + "zrn-profile-" + std::to_string(GetCurrentProcessId());
  if (!CreateDirectoryA(dir.c_str(), nullptr)) return std::printf("FAIL: cannot create %s\n", dir.c_str()), 1;

  int queries = 0;
  int fileNo = 0;
  std::vector<std::string> written;
  for (const Case& k : corpus()) {
    // A fresh name per case: the platform caches parsed files by name.
    std::string path = dir + "\\case" + std::to_string(fileNo++) + ".ini";
    if (!writeFile(path, k.bytes)) {
      std::printf("FAIL: cannot write %s\n", path.c_str());
      return 1;
    }
    written.push_back(path);
    zrn::IniFile ini;
    if (!ini.load(path.c_str())) {
      std::printf("FAIL [%s]: our reader cannot open %s\n", k.name, path.c_str());
      ++failures;
      continue;
    }
    for (const Query& q : k.queries) {
      ++queries;
      const char* sec = q.section ? q.section : "";
      const char* key = q.key ? q.key : "";
      // A null section or key stands for the 3000-character name of the long-values case.
      std::string longSec = repeat('S', 3000), longKey = repeat('K', 3000);
      if (!q.section) sec = longSec.c_str();
      if (!q.key) key = longKey.c_str();

      std::vector<char> buf(kTextBuffer, '\x7F');
      DWORD n = GetPrivateProfileStringA(sec, key, kTextDefault, buf.data(), kTextBuffer, path.c_str());
      std::string platformText(buf.data(), n);
      std::string oursText = zrn::readText(ini, sec, key, kTextDefault);
      check("text", k, q, q.text, oursText, platformText);

      // Whole values beyond the text reader's limit must agree too.
      std::vector<char> big(100000, '\x7F');
      DWORD bn = GetPrivateProfileStringA(sec, key, kTextDefault, big.data(), static_cast<DWORD>(big.size()),
                                          path.c_str());
      const std::string* whole = ini.find(sec, key);
      std::string oursWhole = whole ? *whole : kTextDefault;
      if (oursWhole.size() > kTextBuffer - 1) check("whole", k, q, q.text, oursWhole, std::string(big.data(), bn));

      int platformInt = static_cast<int>(GetPrivateProfileIntA(sec, key, kIntDefault, path.c_str()));
      int oursInt = zrn::readInt(ini, sec, key, kIntDefault);
      check("int", k, q, q.integer, std::to_string(oursInt), std::to_string(platformInt));
    }
  }
  for (const std::string& p : written) DeleteFileA(p.c_str());
  RemoveDirectoryA(dir.c_str());
  std::printf("%d queries over %d files, %d failures\n", queries, fileNo, failures);
  return failures == 0 ? 0 : 1;
}
