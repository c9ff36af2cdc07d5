// What the monitor's user types: lines at its prompt and signal-name filters. The first
// '\n' splits a filter from a name; the matcher is checked against a plain table of which
// pattern prefix matches which name prefix.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/monitor/typed.h"

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool reference(const std::string& p, const std::string& n) {
  // at[i][j]: the first i pattern characters match the first j name characters.
  std::vector<std::vector<char>> at(p.size() + 1, std::vector<char>(n.size() + 1, 0));
  at[0][0] = 1;
  for (std::size_t i = 1; i <= p.size(); ++i)
    for (std::size_t j = 0; j <= n.size(); ++j) {
      if (p[i - 1] == '*')
        at[i][j] = at[i - 1][j] || (j > 0 && at[i][j - 1]);
      else
        at[i][j] = j > 0 && at[i - 1][j - 1] && (p[i - 1] == '?' || fold(p[i - 1]) == fold(n[j - 1]));
    }
  return at[p.size()][n.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  const zrn::monitor::TypedLine t = zrn::monitor::parseTypedLine(all);
  if (t.kind == zrn::monitor::TypedLine::kSet && t.name + "=" + t.value != all) std::abort();
  if (t.kind == zrn::monitor::TypedLine::kFilter && "/" + t.filter != all) std::abort();

  const std::size_t cut = all.find('\n');
  if (cut == std::string::npos || cut > 256 || size - cut > 257) return 0;  // names are short
  // Names and patterns end at a zero, as the C strings the monitor hands over.
  const std::string pattern = all.substr(0, cut).c_str(), name = all.substr(cut + 1).c_str();
  if (zrn::monitor::globMatches(pattern.c_str(), name.c_str()) != reference(pattern, name)) {
    std::fprintf(stderr, "\"%s\" against \"%s\": the matcher and the table disagree\n", pattern.c_str(), name.c_str());
    std::abort();
  }
  return 0;
}
