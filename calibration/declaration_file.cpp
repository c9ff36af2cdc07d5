#include "calibration/declaration_file.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "config/declarations.h"
#include "config/profile.h"
#include "config/values.h"
#include "core/log.h"
#include "core/state.h"

namespace zrn {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kSection = "VP_MAP_SETTINGS";

platform::Mutex gRewriteLock;

// The reader's blanks and its cuts, on byte ranges of the raw file: every character the
// reader's structure depends on is ASCII, and decoding a byte-order-marked file keeps
// ASCII bytes as they are, so positions found here are the reader's.
bool isBlank(char c) noexcept {
  // 0x1A, the old DOS end-of-file mark, counts as a blank too, so one at the end of the file does
  // not stick to the last value.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\x1A';
}

struct Span {
  std::size_t b, e;
};

Span trim(std::string_view t, Span s) noexcept {
  while (s.b < s.e && isBlank(t[s.b])) ++s.b;
  while (s.e > s.b && isBlank(t[s.e - 1])) --s.e;
  return s;
}

Span cutAtNul(std::string_view t, Span s) noexcept {
  for (std::size_t i = s.b; i < s.e; ++i)
    if (t[i] == '\0') return {s.b, i};
  return s;
}

Span stripQuotes(std::string_view t, Span s) noexcept {
  // At least two bytes are needed, or a lone quote would serve as both its opening and its closing
  // mark.
  if (s.e - s.b >= 2 && (t[s.b] == '"' || t[s.b] == '\'') && t[s.e - 1] == t[s.b]) return {s.b + 1, s.e - 1};
  return s;
}

std::string_view view(std::string_view t, Span s) noexcept { return t.substr(s.b, s.e - s.b); }

const char* blockName(int signalType) noexcept {
  switch (signalType) {
    case kBO: return "BO";
    case kBI: return "BI";
    case kAI: return "AI";
    default: return nullptr;
  }
}

// The text as the reader sees it: decoded when the file carries a byte-order mark.
std::string readerText(std::string_view raw, bool bom) { return bom ? decodeUtf8Text(raw) : std::string(raw); }

// The key's value span in the first section named VP_MAP_SETTINGS, and its line.
bool findKeyValue(std::string_view t, std::size_t from, std::string_view key, Span* value, Span* line) {
  bool inTarget = false, seenTarget = false;
  std::size_t pos = from;
  const std::size_t n = t.size();
  while (pos < n) {
    std::size_t end = pos;
    while (end < n && t[end] != '\r' && t[end] != '\n') ++end;
    const Span raw{pos, end};
    const Span l = trim(t, raw);
    while (end < n && (t[end] == '\r' || t[end] == '\n')) ++end;
    pos = end;
    if (l.b == l.e) continue;
    if (t[l.b] == '[') {
      // The last ']' closes the name, so [A]B] names A]B. A '[' line without ']' falls through and
      // is treated as a key line.
      const std::size_t close = view(t, l).rfind(']');
      if (close != std::string_view::npos) {
        const Span name = trim(t, cutAtNul(t, {l.b + 1, l.b + close}));
        const bool target = equalsIgnoreCase(view(t, name), kSection);
        inTarget = target && !seenTarget;  // only the first section of a name is read
        seenTarget = seenTarget || target;
        continue;
      }
    }
    if (!inTarget) continue;
    std::size_t eq = l.b;
    while (eq < l.e && t[eq] != '=') ++eq;
    const Span k = trim(t, cutAtNul(t, {l.b, eq}));
    if (!equalsIgnoreCase(view(t, k), key)) continue;
    if (eq == l.e) return false;  // the first occurrence has no value: the loader's default
    *value = stripQuotes(t, trim(t, cutAtNul(t, {eq + 1, l.e})));
    *line = raw;
    return true;
  }
  return false;
}

// The tokens of a list value, as splitList cuts it, with their positions.
std::vector<Span> tokens(std::string_view t, Span v) {
  // Runs of separators count as one and empty tokens vanish: A::1, gives A and 1. This must stay
  // in step with splitList, or the positions would belong to other fields than the loader reads.
  std::vector<Span> out;
  std::size_t i = v.b;
  while (i < v.e) {
    while (i < v.e && (t[i] == ',' || t[i] == ':')) ++i;
    const std::size_t b = i;
    while (i < v.e && t[i] != ',' && t[i] != ':') ++i;
    if (i > b) out.push_back({b, i});
  }
  return out;
}

bool sameName(std::string_view fileName, bool bom, const char* name) {
  if (!bom) return fileName == name;
  return decodeUtf8Text(fileName) == name;
}

}  // namespace

std::string fixed6(double v) {
  // The largest double has 309 digits before the point; with a sign, the point and six decimals
  // that is 317 characters, so 400 hold any finite value.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  if (r.ec != std::errc()) return "0.000000";
  return std::string(buf, r.ptr);
}

// The name is counted as a field: an AI group is name, minimum, maximum, dead zone and behaviour.
// Callers that hold the fields without the name subtract one.
int declarationFields(int signalType) noexcept {
  if (signalType == kAI) return 5;
  if (signalType == kBO || signalType == kBI) return 2;
  return 0;
}

bool findDeclaration(std::string_view text, const SignalRecord& r, DeclarationSpot* out) {
  const int fields = declarationFields(r.signalType);
  const char* block = blockName(r.signalType);
  const int module = r.module;
  if (fields == 0 || !block || module < 0 || module >= kMaxModules) return false;
  const bool bom = text.substr(0, kBom.size()) == kBom;
  char key[32];
  std::snprintf(key, sizeof key, "IP_%d_%s", module, block);
  Span value{}, line{};
  if (!findKeyValue(text, bom ? kBom.size() : 0, key, &value, &line)) return false;
  const std::vector<Span> tok = tokens(text, value);
  const int n = static_cast<int>(tok.size());
  int channel = 0;
  for (int i = 0; i < n; ++channel) {
    const std::string_view name = view(text, tok[i]);
    if (equalsIgnoreCase(name, "[VOID]")) {
      ++i;
      continue;
    }
    if (!sameName(name, bom, r.name)) {
      i += fields;
      continue;
    }
    if (i + fields > n) return false;  // the group lacks fields: the loader refuses it anyway
    DeclarationSpot s;
    s.begin = tok[i].b;
    s.end = tok[i + fields - 1].e;
    s.valueBegin = value.b;
    s.valueEnd = value.e;
    s.lineHasHash = view(text, line).find('#') != std::string_view::npos;
    s.fieldCount = fields;
    s.channel = channel;
    for (int f = 0; f < fields; ++f) s.fields[f] = view(text, tok[i + f]);
    *out = s;
    return true;
  }
  return false;
}

bool declarationAcceptable(const SignalRecord& r, int channel, std::string_view fields, const char** why) {
  const std::vector<std::string_view> t = splitList(fields);
  const int expected = declarationFields(r.signalType) - 1;
  if (expected <= 0 || static_cast<int>(t.size()) != expected) {
    *why = "campos";
    return false;
  }
  if (expected == 1) {
    if (t[0] == "0" || t[0] == "1") return true;
    *why = "valor";
    return false;
  }
  const int module = r.module;
  const int maxVolts = analogueMaxVolts(cabin.modules[module].type, channel);
  const float lo = narrowToFloat(parseLeadingReal(t[0]));
  const float hi = narrowToFloat(parseLeadingReal(t[1]));
  if (!analogueLimitFits(lo, maxVolts)) {
    *why = "mínimo fuera de rango";
    return false;
  }
  if (!analogueLimitFits(hi, maxVolts)) {
    *why = "máximo fuera de rango";
    return false;
  }
  if (!(lo < hi)) {
    *why = "mínimo por encima del máximo";
    return false;
  }
  const std::string_view dz = t[2];
  const std::size_t at = dz.size() > 1 ? dz.find('@', 1) : std::string_view::npos;
  const float deadzone = narrowToFloat(parseLeadingReal(at == std::string_view::npos ? dz : dz.substr(0, at)));
  if (!analogueDeadzoneFits(deadzone)) {
    *why = "deadzone fuera de limites";
    return false;
  }
  if (at != std::string_view::npos) {
    const float center = narrowToFloat(parseLeadingReal(dz.substr(at + 1)));
    if (!analogueCenterFits(center, lo, hi)) {
      *why = "center point fuera de limites";
      return false;
    }
  }
  if (!analogueBehaviourFits(t[3])) {
    *why = "BEHAVIOUR";
    return false;
  }
  return true;
}

namespace {

const char* callerName(RewriteVoice v) noexcept {
  return v == RewriteVoice::kDigital ? "setCalibrationDigitalSignal_ZRNTelvo" : "setCalibration_ZRNTelvo";
}

void logRefused(RewriteVoice v, const SignalRecord& r, std::string_view fields, const char* why) {
  logf("%s: Error al calibrar señal %s. La declaración %s:%.*s no se aceptaría al arrancar (%s); el fichero de "
       "configuracion no se modifica",
       callerName(v), r.name, r.name, static_cast<int>(fields.size()), fields.data(), why);
}

}  // namespace

bool checkDeclaration(const SignalRecord& r, int channel, std::string_view fields, RewriteVoice voice) {
  const char* why = "";
  if (declarationAcceptable(r, channel, fields, &why)) return true;
  logRefused(voice, r, fields, why);
  return false;
}

void completeInterruptedRewrite(const char* path) noexcept {
  platform::LockGuard g(gRewriteLock);
  platform::EditedFile file;
  try {
    std::string text;
    platform::fileEditOpen(path, DeclarationEdit::kEditWaitMs, &file, &text);  // the open completes it
  } catch (...) {
  }
  platform::fileEditClose(&file);
}

// The record is kept by reference and has to outlive the edit.
DeclarationEdit::DeclarationEdit(const SignalRecord& r, RewriteVoice voice) noexcept : record_(r), voice_(voice) {
  gRewriteLock.lock();
}

DeclarationEdit::~DeclarationEdit() {
  // Closed before the lock is released, so the next edit in this process does not start while this
  // one still holds the file.
  platform::fileEditClose(&file_);
  gRewriteLock.unlock();
}

const char* DeclarationEdit::caller() const noexcept { return callerName(voice_); }

void DeclarationEdit::logInPlace(const char* why) const {
  logf("%s: El fichero de configuracion %s se escribe en su sitio: %s", caller(), file_.path.c_str(), why);
}

int DeclarationEdit::read() {
  // Cleared first, so that after a failed read write() has nothing to act on.
  read_ = found_ = false;
  switch (platform::fileEditOpen(process.configPath, kEditWaitMs, &file_, &text_)) {
    case platform::EditOpen::kOpen:
      break;
    case platform::EditOpen::kUnreadable:
      logf("%s: Error al abrir el fichero de configuracion %s en modo lectura", caller(), process.configPath);
      return -2;
    case platform::EditOpen::kReadOnly:
      logf("%s: Error al abrir el fichero de configuracion %s en modo escritura", caller(), process.configPath);
      return -2;
    case platform::EditOpen::kBusy:
      logf("%s: Error al abrir el fichero de configuracion %s en modo escritura: otro proceso lo tiene bloqueado",
           caller(), process.configPath);
      return -2;
  }
  read_ = true;
  found_ = findDeclaration(text_, record_, &spot_);
  if (!found_) {
    logf("%s: La señal %s no tiene declaración en el fichero de configuracion %s; el fichero no se modifica", caller(),
         record_.name, process.configPath);
  } else if (spot_.lineHasHash) {
    // Commented lines are never rewritten.
    found_ = false;
    logf("%s: La declaración de la señal %s está en una línea con '#'; el fichero de configuracion no se modifica",
         caller(), record_.name);
  }
  // A missing group is not an error here: spot() is then nullptr and write() returns 1 without
  // touching the file.
  return 1;
}

int DeclarationEdit::write(std::string_view fields) {
  if (!read_ || !found_) return 1;
  if (!checkDeclaration(record_, spot_.channel, fields, voice_)) return 0;
  // The name is taken from the file's own bytes, not from the record, whose text may be in decoded
  // form.
  std::string group(spot_.fields[0]);
  group += ':';
  group += fields;
  // The loader refuses a list longer than its text reader gives.
  const std::string_view t = text_;
  // The value alone is rebuilt first, to measure it before the whole file is assembled; the length
  // is taken after decoding because that is the text the limit applies to.
  std::string value(t.substr(spot_.valueBegin, spot_.begin - spot_.valueBegin));
  value += group;
  value += t.substr(spot_.end, spot_.valueEnd - spot_.end);
  if (readerText(value, t.substr(0, kBom.size()) == kBom).size() > kMaxTextValue) {
    logRefused(voice_, record_, fields, "lista demasiado larga");
    return 0;
  }
  std::string out;
  out.reserve(text_.size() + group.size());
  out.append(text_, 0, spot_.begin);
  out += group;
  out.append(text_, spot_.end, std::string::npos);
  switch (platform::fileEditWrite(&file_, out.data(), out.size())) {
    case platform::EditWrite::kReplaced:
      break;
    case platform::EditWrite::kInPlaceLinks:
      logInPlace("tiene varios nombres (enlaces)");
      break;
    case platform::EditWrite::kInPlaceFolder:
      logInPlace("su carpeta no admite un fichero temporal");
      break;
    case platform::EditWrite::kInPlaceOwner:
      logInPlace("un fichero nuevo no conservaría su propietario o su grupo");
      break;
    case platform::EditWrite::kFailed:
      logf("%s: Error al abrir el fichero de configuracion %s en modo escritura", caller(), process.configPath);
      return -2;
  }
  // spot_ still describes the old text, so clearing found_ below is what keeps a second write()
  // from splicing at stale positions.
  text_.swap(out);
  found_ = false;  // one rewrite per edit
  return 1;
}

int rewriteDeclaration(const SignalRecord& r, std::string_view fields, RewriteVoice voice) {
  // The edit lives to the end of the function, which keeps both steps under the lock.
  DeclarationEdit edit(r, voice);
  const int rc = edit.read();
  return rc == 1 ? edit.write(fields) : rc;
}

}  // namespace zrn
