#pragma once

namespace zrn {

// What a start answers; the values are the public header's ZrnStartResult.
enum class StartResult : int {
  kOk = 1,
  kThreadFailed = 0,
  kConfigFailed = -1,
  kSocketsFailed = -2,
  kModulesMissing = -3,
  kAlreadyStarted = -4,
};
StartResult startLibrary() noexcept;
StartResult startLibrary2(const char* mainPath, const char* defaultPath, const char* localPath) noexcept;
bool closeLibrary() noexcept;
// Every cabin part of the state (core/state.h, link/link_state.h, cabin/cabin_state.h)
// back to its load-time value; the process parts stay. Only while no worker cycles.
void resetCabin() noexcept;
// What a start does before the load: resetCabin, lastCommError 0, the motion blocks'
// dynamic parameters back to 0.5 and their status words to 0 (the other process fields
// keep what the host set).
void startInit() noexcept;
const char* lastCommErrorText() noexcept;
// Why the last start did not answer 1: the configuration file, line, section and key at
// fault with the log's error line, the modules that did not answer, ...; "" after a start
// that answered 1 and before any. Valid until the next start.
const char* lastStartError() noexcept;

}  // namespace zrn
