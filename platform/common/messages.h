// Lines the device backends hand to the library's log (platform.h: setMessageSink).
#pragma once

namespace zrn::platform {

// printf-style, one line, UTF-8; dropped while no sink is installed. Any thread.
void deviceMessage(const char* fmt, ...) noexcept __attribute__((format(printf, 1, 2)));

}  // namespace zrn::platform
