// A host's log callback: every log line, handed over on a thread of the sink's own, so
// that neither the I/O cycle nor a lock of the library ever waits for the host's code.
#pragma once
#include <cstddef>

namespace zrn {

using LogCallbackFn = void (*)(const char* line, void* context);

// Installs callback (nullptr removes it). Once this returns, the callback set before is no
// longer running nor called again, unless this is called from inside that callback (it
// then returns at once). Lines queued but not yet delivered are dropped when the callback
// is removed or replaced; a removed callback is first told how many lines it lost. writeFile false keeps the lines out of the log file while a
// callback is set. False when the delivery thread could not be made; nothing changes then.
bool setLogCallback(LogCallbackFn callback, void* context, bool writeFile) noexcept;
bool logCallbackSet() noexcept;
// True unless a callback is set that asked for the file not to be written.
bool logFileWanted() noexcept;
// Queues one line (len bytes, no line feed) for the callback; nothing when none is set.
// Never blocks for longer than a copy: when the callback lags and the queue is full, the
// line is dropped and counted, and the callback is told how many were lost.
void queueLogLine(const char* line, std::size_t len) noexcept;

}  // namespace zrn
