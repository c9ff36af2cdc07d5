// The run-time log: one line per call, "<clock ms>: <message>\n", Windows-1252 bytes.
#pragma once
#include <cstddef>

namespace zrn {

// Appends message as one line. The message is written byte for byte.
void logLine(const char* message) noexcept;
// printf-style: fmt is UTF-8 source text and is converted to Windows-1252 before
// formatting; the arguments (signal names from the configuration) pass byte for byte.
void logf(const char* fmt, ...) noexcept __attribute__((format(printf, 1, 2)));
// The text printf's "%0.3f" makes of v, terminated, into out (kFixed3Cap bytes); returns its
// length. Fast for the values a configuration holds, printf itself for the rest.
inline constexpr std::size_t kFixed3Cap = 64;
std::size_t formatFixed3(float v, char* out) noexcept;
std::size_t formatWhole(double v, char* out) noexcept;  // "%.0f", likewise
// As logf, only while debugMode is on.
void debugLogf(const char* fmt, ...) noexcept __attribute__((format(printf, 1, 2)));
// Console echo (standard output), only while debugMode is on; same conversion as logf.
void consolef(const char* fmt, ...) noexcept __attribute__((format(printf, 1, 2)));
// UTF-8 to Windows-1252 (characters without a 1252 form become "?").
void utf8ToCp1252(const char* in, char* out, std::size_t cap) noexcept;
// Creates the log file named from the local time; sets process.logCreated on success.
bool createLogFile() noexcept;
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
