// A configuration fault as data: made once, where the loader finds it; the log line, the
// reason a start gives (zrnGetLastStartError) and the checker's report are its renderings.
#pragma once
#include <cstddef>
#include <string_view>

#include "core/log.h"

namespace zrn {

enum class Severity : unsigned char { kWarning, kFatal };  // fatal: the load fails

// One kind of fault: a stable code and English texts (docs/configuration.md lists them).
struct FindingKind {
  const char* code;     // stable, lower case with hyphens: "module-count-range"
  Severity severity;
  const char* message;  // what is wrong
  const char* allowed;  // the allowed range or form, "" when none
  const char* hint;     // how to mend it, "" when none
};

struct Finding {
  const FindingKind* kind = nullptr;
  Severity severity = Severity::kWarning;
  LogPlace place;           // key "" when the fault is in no key (a file)
  char value[128] = "";     // the value read, as the file holds it
  char allowed[96] = "";    // the allowed range where the cabin decides it, else the kind's
  char subject[64] = "";    // the signal or module the value names, "" when none
};

// The findings of one load, in the order they were made (the first kMax).
class FindingList {
 public:
  static constexpr int kMax = 24;
  void clear() noexcept { count_ = 0; }
  int count() const noexcept { return count_; }
  const Finding& operator[](int i) const noexcept { return items_[i]; }
  const Finding* firstFatal() const noexcept;
  Finding* add() noexcept { return count_ < kMax ? &items_[count_++] : nullptr; }

 private:
  Finding items_[kMax];
  int count_ = 0;
};

// While a LogErrorCapture is active on this thread, adds a finding at the configuration
// place noted last (config/values.h notePlace); otherwise does nothing. allowed and
// subject may be null.
void noteFinding(const FindingKind& kind, std::string_view value = {}, const char* allowed = nullptr,
                 std::string_view subject = {}) noexcept;
// As noteFinding, with another severity than the kind's (an overlay file's fault is no
// reason to fail the load).
void noteFindingAs(Severity severity, const FindingKind& kind, std::string_view value = {}) noexcept;

// One English line: "file:line: [SECTION] KEY: message: subject (value "v"; allowed: a)".
// Without file:line when withPlace is false (the checker puts its own in front).
std::size_t renderFinding(const Finding& f, char* out, std::size_t cap, bool withPlace = true) noexcept;

}  // namespace zrn
