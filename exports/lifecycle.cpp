// Start and close, and what the host asks about the library's run.
#include "run/lifecycle.h"
#include "core/records.h"
#include "core/state.h"
#include "exports/guard.h"
#include "run/run_state.h"

using zrn::StartResult;
static_assert(static_cast<int>(StartResult::kOk) == ZRN_START_OK &&
              static_cast<int>(StartResult::kThreadFailed) == ZRN_START_THREAD_FAILED &&
              static_cast<int>(StartResult::kConfigFailed) == ZRN_START_CONFIG_FAILED &&
              static_cast<int>(StartResult::kSocketsFailed) == ZRN_START_SOCKETS_FAILED &&
              static_cast<int>(StartResult::kModulesMissing) == ZRN_START_MODULES_MISSING &&
              static_cast<int>(StartResult::kAlreadyStarted) == ZRN_START_ALREADY_STARTED);

extern "C" ZRN_API int start_ZRNTelvo(void) {
  return zrn::guardedSole<int>(ZRN_START_CONFIG_FAILED, [&] { return static_cast<int>(zrn::startLibrary()); });
}

extern "C" ZRN_API int start_ZRNTelvo2(const char* mainConfig, const char* defaultConfig, const char* localConfig) {
  return zrn::guardedSole<int>(ZRN_START_CONFIG_FAILED, [&] {
    return static_cast<int>(zrn::startLibrary2(mainConfig, defaultConfig, localConfig));
  });
}

extern "C" ZRN_API bool close_ZRNTelvo(void) {
  return zrn::guardedSole<bool>(false, [&] { return zrn::closeLibrary(); });
}

// One atomic field, kept through start and close: no gate, so a start in progress on
// another thread does not hide the status an earlier start reached.
extern "C" ZRN_API int getStatus_ZRNTelvo(void) { return zrn::runProcess.status.load(); }

// Reads one atomic field into a text of the calling thread: no gate needed.
extern "C" ZRN_API const char* getLastCommError_ZRNTelvo(void) {
  try {
    return zrn::lastCommErrorText();
  } catch (...) {
    return "";
  }
}
