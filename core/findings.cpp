#include "core/findings.h"

#include <cstdio>

#include "core/records.h"

namespace zrn {

const Finding* FindingList::firstFatal() const noexcept {
  for (int i = 0; i < count_; ++i)
    if (items_[i].severity == Severity::kFatal) return &items_[i];
  return nullptr;
}

namespace {

void copyView(char* out, std::size_t cap, std::string_view v) noexcept {
  const std::size_t n = v.size() < cap - 1 ? v.size() : cap - 1;
  for (std::size_t i = 0; i < n; ++i) out[i] = v[i];
  out[n] = '\0';
}

Finding* made(Severity severity, const FindingKind& kind, std::string_view value) noexcept {
  LogErrorCapture* capture = activeErrorCapture();
  if (!capture || !capture->findings()) return nullptr;
  Finding* f = capture->findings()->add();
  if (!f) return nullptr;
  f->kind = &kind;
  f->severity = severity;
  f->place = capture->noted();
  copyView(f->value, sizeof f->value, value);
  f->allowed[0] = '\0';
  f->subject[0] = '\0';
  return f;
}

}  // namespace

void noteFinding(const FindingKind& kind, std::string_view value, const char* allowed,
                 std::string_view subject) noexcept {
  Finding* f = made(kind.severity, kind, value);
  if (!f) return;
  if (allowed) copyText(f->allowed, sizeof f->allowed, allowed);
  copyView(f->subject, sizeof f->subject, subject);
}

void noteFindingAs(Severity severity, const FindingKind& kind, std::string_view value) noexcept {
  made(severity, kind, value);
}

std::size_t renderFinding(const Finding& f, char* out, std::size_t cap, bool withPlace) noexcept {
  if (cap == 0) return 0;
  std::size_t at = 0;
  auto put = [&](const char* fmt, auto... args) {
    if (at >= cap) return;
    const int n = std::snprintf(out + at, cap - at, fmt, args...);
    if (n > 0) at += static_cast<std::size_t>(n) < cap - at ? static_cast<std::size_t>(n) : cap - 1 - at;
  };
  const LogPlace& p = f.place;
  if (withPlace && p.file[0]) {
    if (p.line > 0)
      put("%s:%d: ", p.file, p.line);
    else
      put("%s: ", p.file);
  }
  if (p.section[0]) put("[%s] ", p.section);
  if (p.key[0]) put("%s: ", p.key);
  put("%s", f.kind ? f.kind->message : "rejected by the loader");
  if (f.subject[0]) put(": %s", f.subject);
  const char* allowed = f.allowed[0] ? f.allowed : (f.kind ? f.kind->allowed : "");
  if (f.value[0] && allowed[0])
    put(" (value \"%s\"; allowed: %s)", f.value, allowed);
  else if (f.value[0])
    put(" (value \"%s\")", f.value);
  else if (allowed[0])
    put(" (allowed: %s)", allowed);
  return at;
}

}  // namespace zrn
