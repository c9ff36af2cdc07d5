// What the monitor reads from its user: the lines typed at its prompt and the signal-name
// filter. Pure functions, with no cabin behind them.
#pragma once
#include <string>

namespace zrn::monitor {

// Glob with * (any run) and ? (any one character), ASCII case folded. Takes at most
// (pattern length + 1) x (name length + 1) steps, whatever the pattern.
bool globMatches(const char* pattern, const char* name);

struct TypedLine {
  enum Kind { kNothing, kQuit, kFilter, kSet, kHelp } kind = kNothing;
  std::string filter;       // kFilter: the new pattern ("" shows every signal)
  std::string name, value;  // kSet: NAME=VALUE split at the first '='
};
// "q" quits, "/PATTERN" filters, "NAME=VALUE" drives an output, an empty line does nothing,
// anything else asks for help.
TypedLine parseTypedLine(const std::string& line);

}  // namespace zrn::monitor
