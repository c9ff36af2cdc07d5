// The run-time log: one line per call, "<clock ms>: <message>\n", Windows-1252 bytes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zrn {

// Appends message as one line. The message is written byte for byte.
void logLine(const char* message) noexcept;
// For the one thread that must never wait (the I/O cycle), called on it: its lines that
// find the log lock taken (a host thread stopped while writing one) are kept, at most
// kDeferredLogLines of them, and written, in order, by whoever takes the lock next.
inline constexpr int kDeferredLogLines = 32;
void logNeverWaits() noexcept;
// Writes the kept lines (the calibrator thread, every pass).
void flushDeferredLogLines() noexcept;
// False when a line would go nowhere (no log file, no host callback, no start capturing its
// error): its text need not be made.
bool logLinesWanted() noexcept;
// printf-style: fmt is UTF-8 source text and is converted to Windows-1252 before
// formatting; the arguments (signal names from the configuration) pass byte for byte.
void logf(const char* fmt, ...) noexcept __attribute__((format(printf, 1, 2)));
// The text printf's "%0.3f" makes of v, terminated, into out (kFixed3Cap bytes); returns its
// length. Fast for the values a configuration holds, printf itself for the rest.
inline constexpr std::size_t kFixed3Cap = 64;
std::size_t formatFixed3(float v, char* out) noexcept;
std::size_t formatWhole(double v, char* out) noexcept;  // "%.0f", likewise
// Every line's level, for the diagnostics channel: a line with "Error" or "ERROR" is an
// error, one with "Warning" or "WARNING" a warning, a debugLogf line or one that starts
// with "DEBUG" a debug line, any other line information.
enum LogLevel : int { kLogError = 0, kLogWarning = 1, kLogInfo = 2, kLogDebug = 3, kLogLevels = 4 };
LogLevel logLevelOf(const char* message) noexcept;
// Lines logged by level since the process loaded, counted while something takes them (the
// log file, a host's callback, the channel's tail); any thread.
void logLevelCounts(uint64_t (&out)[kLogLevels]) noexcept;
// The tail of recent lines (the diagnostics channel, while it runs): kept only while
// switched on. Each line has a number from 1 on; readLogTail copies the lines numbered
// from `from` that the tail still holds, at most cap, and returns the next line's number.
inline constexpr std::size_t kLogTailText = 240;
inline constexpr int kLogTailLines = 128;
struct LogTailLine {
  uint64_t number = 0;
  uint8_t level = kLogInfo;
  uint16_t length = 0;
  char text[kLogTailText];  // the line with its clock prefix, cut to kLogTailText bytes
};
void setLogTail(bool on) noexcept;
uint64_t readLogTail(uint64_t from, LogTailLine* out, int cap, int* count) noexcept;
uint64_t logTailEnd() noexcept;  // the number the next line will have
// As logf, only while debugMode is on.
void debugLogf(const char* fmt, ...) noexcept __attribute__((format(printf, 1, 2)));
// Console echo (standard output), only while debugMode is on; same conversion as logf.
void consolef(const char* fmt, ...) noexcept __attribute__((format(printf, 1, 2)));
// UTF-8 to Windows-1252 (characters without a 1252 form become "?").
void utf8ToCp1252(const char* in, char* out, std::size_t cap) noexcept;
// The log file's name ("" before one was made).
void copyLogFileName(char* out, std::size_t cap) noexcept;
// Creates the log file named from the local time; sets process.logCreated on success.
bool createLogFile() noexcept;
// Where a configuration value came from: file, section, key and its 1-based line (0 when
// the key is absent from the file).
struct LogPlace {
  char file[256] = "";
  char section[64] = "";
  char key[64] = "";
  int line = 0;
};
// While one exists on a thread, it keeps the first line that thread logs with "Error" or
// "ERROR" in it (without its leading and trailing line feeds), and the configuration place
// the thread noted last before that line: the reason a start failed and where.
class FindingList;
class LogErrorCapture {
 public:
  LogErrorCapture() noexcept;
  ~LogErrorCapture();
  LogErrorCapture(const LogErrorCapture&) = delete;
  LogErrorCapture& operator=(const LogErrorCapture&) = delete;
  const char* line() const noexcept { return line_; }
  const LogPlace& place() const noexcept { return place_; }  // key "" when none was noted
  void offer(const char* message) noexcept;
  LogPlace& current() noexcept { return current_; }
  const LogPlace& noted() const noexcept { return current_; }  // the place noted last
  // The configuration faults found on this thread meanwhile (core/findings.h); nullptr
  // when there was no memory for them.
  FindingList* findings() noexcept { return findings_; }
  const FindingList* findings() const noexcept { return findings_; }

 private:
  LogErrorCapture* outer_;
  FindingList* findings_;
  char line_[512] = "";
  LogPlace current_;
  LogPlace place_;
};
// The place the configuration readers fill on this thread while a capture is active;
// nullptr otherwise (they then do nothing).
LogPlace* logPlaceToNote() noexcept;
LogErrorCapture* activeErrorCapture() noexcept;  // the innermost on this thread, or nullptr
// While one exists, log lines gather in memory and reach the file when it ends (or when
// the buffer fills), in order: for code that writes many lines at once.
class LogBurst {
 public:
  LogBurst() noexcept;
  ~LogBurst();
  LogBurst(const LogBurst&) = delete;
  LogBurst& operator=(const LogBurst&) = delete;
};

}  // namespace zrn
