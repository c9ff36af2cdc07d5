#include "tools/monitor/typed.h"

#include "core/records.h"

namespace zrn::monitor {

bool globMatches(const char* pattern, const char* name) {
  const auto same = [](char p, char n) {
    return p == '?' || CaseInsensitiveLess::fold(static_cast<unsigned char>(p)) ==
                           CaseInsensitiveLess::fold(static_cast<unsigned char>(n));
  };
  // On a mismatch only the last star's run grows: whatever an earlier star could have
  // taken, the last one can take instead, so no other choice needs trying.
  const char* p = pattern;
  const char* n = name;
  const char* star = nullptr;  // the pattern just after the last star
  const char* resume = nullptr;  // where that star's run ends so far
  while (*n != '\0') {
    if (*p == '*') {
      star = ++p;
      resume = n;
    } else if (*p != '\0' && same(*p, *n)) {
      ++p;
      ++n;
    } else if (star) {
      p = star;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

TypedLine parseTypedLine(const std::string& line) {
  TypedLine t;
  if (line.empty()) return t;
  if (line == "q") {
    t.kind = TypedLine::kQuit;
  } else if (line[0] == '/') {
    t.kind = TypedLine::kFilter;
    t.filter = line.substr(1);
  } else if (const auto eq = line.find('='); eq != std::string::npos) {
    t.kind = TypedLine::kSet;
    t.name = line.substr(0, eq);
    t.value = line.substr(eq + 1);
  } else {
    t.kind = TypedLine::kHelp;
  }
  return t;
}

}  // namespace zrn::monitor
