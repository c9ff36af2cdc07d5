#include "core/log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/clock.h"
#include "core/findings.h"
#include "core/log_sink.h"
#include "core/records.h"
#include "core/state.h"
#include "platform/platform.h"

namespace zrn {
namespace {

platform::Mutex gLogMutex;
// Outside a LogBurst each line is opened, appended and closed on its own, so a log deleted
// or moved while the host runs is simply made again. Inside one (the configuration load
// writes hundreds of lines) the lines gather in a fixed buffer that is written out when it
// fills and when the burst ends: opening the file for each line cost more than the whole
// load.
char gBurstBuf[64 * 1024] ZRN_GUARDED_BY(gLogMutex);
std::size_t gBurstLen ZRN_GUARDED_BY(gLogMutex) = 0;
char gBurstFile[sizeof process.logFileName] ZRN_GUARDED_BY(gLogMutex);  // the file the buffered lines belong to
int gBursts ZRN_GUARDED_BY(gLogMutex) = 0;

void flushBurst() noexcept ZRN_REQUIRES(gLogMutex) {
  if (gBurstLen > 0) platform::fileAppend(gBurstFile, gBurstBuf, gBurstLen);
  gBurstLen = 0;
}

void writeLogBytes(const void* data, std::size_t len) noexcept ZRN_REQUIRES(gLogMutex) {
  if (gBursts == 0) {
    platform::fileAppend(process.logFileName, data, len);
    return;
  }
  if (std::strcmp(gBurstFile, process.logFileName) != 0) {
    flushBurst();
    copyText(gBurstFile, sizeof gBurstFile, process.logFileName);
  }
  if (gBurstLen + len > sizeof gBurstBuf) flushBurst();
  if (len > sizeof gBurstBuf) {
    platform::fileAppend(gBurstFile, data, len);
    return;
  }
  std::memcpy(gBurstBuf + gBurstLen, data, len);
  gBurstLen += len;
}

constexpr std::size_t kLineCap = 4096;

// The never-waiting thread's kept lines: it alone writes a slot and then moves the tail;
// the holder of gLogMutex reads up to the tail and moves the head.
constexpr std::size_t kDeferredCap = 512;  // longer lines are kept cut
struct DeferredLine {
  char text[kDeferredCap + 1];
  std::size_t len;
};
DeferredLine gDeferred[kDeferredLogLines];
std::atomic<uint32_t> gDeferredHead{0}, gDeferredTail{0};
std::atomic<unsigned long> gDeferredLost{0};
thread_local bool tNeverWaits = false;

// With gLogMutex held: one line (len bytes and room for its line feed) to where it goes.
void emitLine(char* line, std::size_t len, bool toFile, bool toHost) noexcept ZRN_REQUIRES(gLogMutex) {
  if (toHost) queueLogLine(line, len);
  line[len] = '\n';
  if (toFile) writeLogBytes(line, len + 1);
}

// With gLogMutex held.
void emitDeferred(bool toFile, bool toHost) noexcept ZRN_REQUIRES(gLogMutex) {
  uint32_t head = gDeferredHead.load(std::memory_order_relaxed);
  const uint32_t tail = gDeferredTail.load(std::memory_order_acquire);
  for (; head != tail; ++head) {
    DeferredLine& d = gDeferred[head % kDeferredLogLines];
    emitLine(d.text, d.len, toFile, toHost);
  }
  gDeferredHead.store(head, std::memory_order_release);
  if (const unsigned long lost = gDeferredLost.exchange(0, std::memory_order_relaxed)) {
    char line[160];
    const int n = std::snprintf(line, sizeof line - 1, "ZRNTelvo: %lu lineas del ciclo perdidas mientras otro hilo "
                                "tenia el log", lost);
    if (n > 0) emitLine(line, static_cast<std::size_t>(n), toFile, toHost);
  }
}

// Windows-1252 bytes of the code points 0x80..0x9F that differ from Latin-1.
unsigned char cp1252Of(unsigned cp) noexcept {
  if (cp < 0x80) return static_cast<unsigned char>(cp);
  if (cp >= 0xA0 && cp <= 0xFF) return static_cast<unsigned char>(cp);
  static const struct {
    unsigned short cp;
    unsigned char b;
  } kMap[] = {{0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85},
              {0x2020, 0x86}, {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A},
              {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92},
              {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97},
              {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C},
              {0x017E, 0x9E}, {0x0178, 0x9F}};
  for (const auto& m : kMap)
    if (m.cp == cp) return m.b;
  return '?';
}

// Lines by level, and the tail of recent lines while the diagnostics channel keeps it.
std::atomic<uint64_t> gLevelCounts[kLogLevels];
std::atomic<bool> gTailOn{false};
LogTailLine gTail[kLogTailLines] ZRN_GUARDED_BY(gLogMutex);
uint64_t gTailNext ZRN_GUARDED_BY(gLogMutex) = 1;
thread_local bool tDebugLine = false;

void keepLine(const char* prefix, std::size_t pn, const char* message, std::size_t len, LogLevel level) noexcept
    ZRN_REQUIRES(gLogMutex) {
  LogTailLine& t = gTail[gTailNext % kLogTailLines];
  t.number = gTailNext++;
  t.level = static_cast<uint8_t>(level);
  std::size_t n = std::min(pn, kLogTailText);
  std::memcpy(t.text, prefix, n);
  const std::size_t m = std::min(len, kLogTailText - n);
  std::memcpy(t.text + n, message, m);
  t.length = static_cast<uint16_t>(n + m);
}

}  // namespace

LogLevel logLevelOf(const char* message) noexcept {
  if (std::strstr(message, "Error") || std::strstr(message, "ERROR")) return kLogError;
  if (std::strstr(message, "Warning") || std::strstr(message, "WARNING")) return kLogWarning;
  if (std::strncmp(message, "DEBUG", 5) == 0) return kLogDebug;
  return kLogInfo;
}

void logLevelCounts(uint64_t (&out)[kLogLevels]) noexcept {
  for (int i = 0; i < kLogLevels; ++i) out[i] = gLevelCounts[i].load(std::memory_order_relaxed);
}

void setLogTail(bool on) noexcept {
  platform::LockGuard g(gLogMutex);
  gTailOn.store(on, std::memory_order_relaxed);
}

uint64_t readLogTail(uint64_t from, LogTailLine* out, int cap, int* count) noexcept {
  platform::LockGuard g(gLogMutex);
  *count = 0;
  const uint64_t oldest = gTailNext > static_cast<uint64_t>(kLogTailLines) ? gTailNext - kLogTailLines : 1;
  if (from < oldest) from = oldest;
  for (; from < gTailNext && *count < cap; ++from) out[(*count)++] = gTail[from % kLogTailLines];
  return from;
}

uint64_t logTailEnd() noexcept {
  platform::LockGuard g(gLogMutex);
  return gTailNext;
}

// UTF-8 to Windows-1252; bytes that are not valid UTF-8 pass unchanged.
void utf8ToCp1252(const char* in, char* out, std::size_t cap) noexcept {
  std::size_t o = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  while (*p && o + 1 < cap) {
    unsigned c = *p;
    unsigned cp = 0;
    int extra = 0;
    if (c >= 0xC2 && c <= 0xDF) cp = c & 0x1F, extra = 1;
    else if (c >= 0xE0 && c <= 0xEF) cp = c & 0x0F, extra = 2;
    else if (c >= 0xF0 && c <= 0xF4) cp = c & 0x07, extra = 3;
    bool ok = extra > 0;
    for (int i = 1; ok && i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (ok && cp < 0x80) ok = false;  // overlong forms stay raw bytes, never an early NUL
    if (ok) {
      out[o++] = static_cast<char>(cp1252Of(cp));
      p += extra + 1;
    } else {
      out[o++] = static_cast<char>(c);
      ++p;
    }
  }
  out[o] = '\0';
}

namespace {

// The start's failure reason: the last line with "Error" that the starting thread logs.
thread_local LogErrorCapture* tCapture = nullptr;

}  // namespace

// The findings live beside the capture, not in it: a capture is a start's local, and the
// list is large for a host thread's stack.
LogErrorCapture::LogErrorCapture() noexcept : outer_(tCapture), findings_(new (std::nothrow) FindingList) {
  tCapture = this;
}
LogErrorCapture::~LogErrorCapture() {
  tCapture = outer_;
  delete findings_;
}

LogPlace* logPlaceToNote() noexcept { return tCapture ? &tCapture->current() : nullptr; }
LogErrorCapture* activeErrorCapture() noexcept { return tCapture; }

void LogErrorCapture::offer(const char* message) noexcept {
  // The first one is the cause; the lines after it tell what failed in consequence.
  if (line_[0] || (!std::strstr(message, "Error") && !std::strstr(message, "ERROR"))) return;
  place_ = current_;
  while (*message == '\n') ++message;  // some messages begin with a blank line
  copyText(line_, sizeof line_, message);
  std::size_t n = std::strlen(line_);
  while (n > 0 && line_[n - 1] == '\n') line_[--n] = '\0';
}

// Checked again under the lock by logLine; here only to spare the formatting.
bool logLinesWanted() noexcept {
  return tCapture || logCallbackSet() || (process.logCreated && logFileWanted()) ||
         gTailOn.load(std::memory_order_relaxed);
}

namespace {

// The never-waiting thread's line, kept with its time for the next holder of the lock.
void keepDeferred(const char* message) noexcept {
  const uint32_t tail = gDeferredTail.load(std::memory_order_relaxed);
  if (tail - gDeferredHead.load(std::memory_order_acquire) >= static_cast<uint32_t>(kDeferredLogLines)) {
    gDeferredLost.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  DeferredLine& d = gDeferred[tail % kDeferredLogLines];
  std::size_t n = formatWhole(clockMs(), d.text);
  d.text[n++] = ':';
  d.text[n++] = ' ';
  const std::size_t len = std::strlen(message);
  const std::size_t take = len < kDeferredCap - n ? len : kDeferredCap - n;
  std::memcpy(d.text + n, message, take);
  d.len = n + take;
  gDeferredTail.store(tail + 1, std::memory_order_release);
}

// Takes gLogMutex; false (the line kept) when this thread must not wait and it is taken.
bool takeLog(const char* message) noexcept ZRN_TRY_ACQUIRE(true, gLogMutex) {
  if (!tNeverWaits) {
    gLogMutex.lock();
    return true;
  }
  if (gLogMutex.tryLock()) return true;
  keepDeferred(message);
  return false;
}

}  // namespace

void logNeverWaits() noexcept { tNeverWaits = true; }

void flushDeferredLogLines() noexcept {
  if (gDeferredHead.load(std::memory_order_acquire) == gDeferredTail.load(std::memory_order_acquire) &&
      gDeferredLost.load(std::memory_order_relaxed) == 0)
    return;
  platform::LockGuard g(gLogMutex);
  emitDeferred(process.logCreated && logFileWanted(), logCallbackSet());
}

namespace {

// With gLogMutex held: the line, after the lines kept before it.
void writeLine(const char* message, LogLevel level) noexcept ZRN_REQUIRES(gLogMutex) {
  // No log file named yet: the file's line is dropped; a host's callback still gets it.
  const bool toFile = process.logCreated && logFileWanted();
  const bool toHost = logCallbackSet();
  const bool toTail = gTailOn.load(std::memory_order_relaxed);
  if (!toFile && !toHost && !toTail) return;
  if (toFile || toHost) emitDeferred(toFile, toHost);  // lines kept earlier go first
  char prefix[kFixed3Cap + 2];
  std::size_t n = formatWhole(clockMs(), prefix);  // "%.0f: " without printf's cost
  prefix[n++] = ':';
  prefix[n++] = ' ';
  // One write per line so that the line reaches the file whole.
  char buf[kLineCap];
  std::size_t len = std::strlen(message);
  const std::size_t pn = n;
  if (toTail) keepLine(prefix, pn, message, len, level);
  if (!toFile && !toHost) return;
  if (pn + len + 1 <= sizeof buf) {
    std::memcpy(buf, prefix, pn);
    std::memcpy(buf + pn, message, len);
    buf[pn + len] = '\n';
    if (toHost) queueLogLine(buf, pn + len);
    if (toFile) writeLogBytes(buf, pn + len + 1);
  } else {
    try {
      std::string line(prefix, pn);
      line.append(message, len);
      if (toHost) queueLogLine(line.data(), line.size());
      line.push_back('\n');
      if (toFile) writeLogBytes(line.data(), line.size());
    } catch (...) {
      // no memory for a long line: it is dropped, like a line whose file cannot be opened
    }
  }
}

}  // namespace

void logLine(const char* message) noexcept {
  if (!message) message = "";
  if (tCapture) tCapture->offer(message);
  const LogLevel level = tDebugLine ? kLogDebug : logLevelOf(message);
  gLevelCounts[level].fetch_add(1, std::memory_order_relaxed);
  if (!takeLog(message)) return;
  writeLine(message, level);
  gLogMutex.unlock();
}

namespace {

void vformat(char* out, std::size_t cap, const char* fmt, va_list ap) noexcept {
  char f[kLineCap];
  utf8ToCp1252(fmt ? fmt : "", f, sizeof f);
  std::vsnprintf(out, cap, f, ap);
}

}  // namespace

void logf(const char* fmt, ...) noexcept {
  if (!logLinesWanted()) return;  // nothing would take the line: not even formatted
  char buf[kLineCap];
  va_list ap;
  va_start(ap, fmt);
  vformat(buf, sizeof buf, fmt, ap);
  va_end(ap);
  logLine(buf);
}

void debugLogf(const char* fmt, ...) noexcept {
  if (!cabin.settings.options.debugMode || !logLinesWanted()) return;
  char buf[kLineCap];
  va_list ap;
  va_start(ap, fmt);
  vformat(buf, sizeof buf, fmt, ap);
  va_end(ap);
  tDebugLine = true;
  logLine(buf);
  tDebugLine = false;
}

void consolef(const char* fmt, ...) noexcept {
  if (!cabin.settings.options.debugMode) return;
  char buf[kLineCap];
  va_list ap;
  va_start(ap, fmt);
  vformat(buf, sizeof buf, fmt, ap);
  va_end(ap);
  platform::consoleWrite(buf);
}

void copyLogFileName(char* out, std::size_t cap) noexcept {
  platform::LockGuard g(gLogMutex);
  copyText(out, cap, process.logCreated ? process.logFileName : "");
}

namespace {

// printf's "%0.<decimals>f" of a value whose scaled magnitude x (|v| * 10^decimals) is
// exact: rounding x to an integer is then what printf does, except at an exact tie, where
// printf's rule (which differs between C libraries) is left to printf; so are NaN,
// infinities and huge values.
// "00" to "99": two digits per division.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

std::size_t fixedText(double v, double x, int decimals, const char* format, char* out) noexcept {
  // Below 1e15 the integer part of x fits and x minus it is exact.
  const auto whole = x < 1e15 ? static_cast<uint64_t>(x) : 0;
  const double fraction = x - static_cast<double>(whole);
  if (!(x < 1e15) || fraction == 0.5) {
    const int n = std::snprintf(out, kFixed3Cap, format, v);
    return n > 0 ? std::min(static_cast<std::size_t>(n), kFixed3Cap - 1) : 0;
  }
  uint64_t m = whole + (fraction > 0.5 ? 1 : 0);
  // The digits of m, written from the end, then zeros up to at least one before the point.
  char digits[24];
  char* const end = digits + sizeof digits;
  char* p = end;
  while (m >= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * (m % 100), 2);
    m /= 100;
  }
  if (m >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * m, 2);
  } else {
    *--p = static_cast<char>('0' + m);
  }
  while (end - p <= decimals) *--p = '0';
  const auto count = static_cast<std::size_t>(end - p);
  const auto before = count - static_cast<std::size_t>(decimals);
  std::size_t o = 0;
  if (std::signbit(v)) out[o++] = '-';
  std::memcpy(out + o, p, before);
  o += before;
  if (decimals > 0) {
    out[o++] = '.';
    std::memcpy(out + o, p + before, static_cast<std::size_t>(decimals));
    o += static_cast<std::size_t>(decimals);
  }
  out[o] = '\0';
  return o;
}

}  // namespace

// A float times 1000 is exact in a double (24 + 10 significant bits).
std::size_t formatFixed3(float v, char* out) noexcept {
  if (v == 0.0f) {  // most values of a signal map's log lines
    const char* zero = std::signbit(v) ? "-0.000" : "0.000";
    const std::size_t n = std::strlen(zero);
    std::memcpy(out, zero, n + 1);
    return n;
  }
  const double d = static_cast<double>(v);
  return fixedText(d, std::fabs(d) * 1000.0, 3, "%0.3f", out);
}

std::size_t formatWhole(double v, char* out) noexcept { return fixedText(v, std::fabs(v), 0, "%.0f", out); }

bool createLogFile() noexcept {
  platform::LocalTime t = platform::localTime();
  char name[64];
  std::snprintf(name, sizeof name, "%s%04d%02d%02d_%02d%02d%02d.log", "./ZRNTelvoLogfile_", t.year, t.month,
                t.day, t.hour, t.minute, t.second);
  platform::LockGuard g(gLogMutex);
  flushBurst();
  if (!platform::fileCreate(name)) return false;
  copyText(process.logFileName, sizeof process.logFileName, name);
  process.logCreated = true;
  return true;
}

LogBurst::LogBurst() noexcept {
  platform::LockGuard g(gLogMutex);
  ++gBursts;
}

LogBurst::~LogBurst() {
  platform::LockGuard g(gLogMutex);
  if (--gBursts == 0) flushBurst();
}

}  // namespace zrn
