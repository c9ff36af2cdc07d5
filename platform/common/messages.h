// Lines the device backends hand to the library's log (platform.h: setMessageSink).
#pragma once

namespace zrn::platform {

// printf-style, one line, UTF-8; dropped while no sink is installed. Any thread.
void deviceMessage(const char* fmt, ...) noexcept __attribute__((format(printf, 1, 2)));

// The clock the backends time their own rate limits by (platform.h: setDeviceClock).
double deviceClockMs() noexcept;

// Keeps the lines of a device that comes and goes many times a second from flooding the
// log: the first line passes, those within the next second are counted, and the next
// line after that second also tells how many were held back.
class FlapLimiter {
 public:
  // True when the line may go out now; *held is then the number held back before it.
  bool pass(int* held) noexcept;
  // True once a second has passed since the last line while lines were held back; *held
  // is their number (the caller then tells the state the device is in now).
  bool due(int* held) noexcept;
  // " (n avisos retenidos)" to end the line that follows held lines, "" for none.
  static const char* heldNote(int held) noexcept;

 private:
  double lastMs_ = -1e18;
  int held_ = 0;
};

}  // namespace zrn::platform
