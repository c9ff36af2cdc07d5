// What the host asks about the configured modules and signals, and the host-set module
// parameters.
#include "core/info.h"
#include "core/records.h"
#include "exports/guard.h"

// The fallback is 0, so a host that loops from 0 up to this count asks about no module when the
// guard answers in place of the call.
extern "C" ZRN_API int getModuleNumber_ZRNTelvo(void) {
  return zrn::guarded<int>(0, [&] { return zrn::moduleNumber(); });
}

// The fallback is an empty text, not null, so a host can print or compare it without a null check.
// The index is not checked here: whatever the host passes reaches zrn::moduleName unchanged.
extern "C" ZRN_API const char* getModuleName_ZRNTelvo(int module) {
  return zrn::guarded<const char*>("", [&] { return zrn::moduleName(module); });
}

// Same rule as for the name: the guard's fallback is an empty text.
extern "C" ZRN_API const char* getModuleIP_ZRNTelvo(int module) {
  return zrn::guarded<const char*>("", [&] { return zrn::moduleIP(module); });
}

// The fallback is -1 here and in the three queries that follow, so a host can test them all the
// same way and 0 remains an ordinary answer.
extern "C" ZRN_API int getModuleStatus_ZRNTelvo(int module) {
  return zrn::guarded<int>(-1, [&] { return zrn::moduleStatus(module); });
}

extern "C" ZRN_API int getModuleLastComm_ZRNTelvo(int module) {
  return zrn::guarded<int>(-1, [&] { return zrn::moduleLastComm(module); });
}

extern "C" ZRN_API int getModuleNumberOfPackets_ZRNTelvo(int module) {
  return zrn::guarded<int>(-1, [&] { return zrn::moduleNumberOfPackets(module); });
}

// Both arguments are plain ints, so swapping module and kind compiles without complaint; keep the
// order.
extern "C" ZRN_API int getModuleParameter_ZRNTelvo(int module, int kind) {
  return zrn::guarded<int>(-1, [&] { return zrn::moduleParameter(module, kind); });
}

// Takes a single position where getModuleParameter_ZRNTelvo takes a module and a kind, so the
// arguments of one do not fit the other. The fallback is false.
extern "C" ZRN_API bool setModuleParameter_ZRNTelvo(int position, int value) {
  return zrn::guarded<bool>(false, [&] { return zrn::setModuleParameter(position, value); });
}

// The public header names the kinds hosts pass; they are the name tables' own (compared
// as int: the two are different enums).
static_assert(+ZRN_KIND_BO == +zrn::kKindBO && +ZRN_KIND_BI == +zrn::kKindBI && +ZRN_KIND_AI == +zrn::kKindAI &&
              +ZRN_KIND_PWM == +zrn::kKindPWM && +ZRN_KIND_RELAY == +zrn::kKindRELAY &&
              +ZRN_KIND_CHAR == +zrn::kKindCHAR && +ZRN_LIST_OUTPUT_SIGNAL_BIN == +zrn::kListOutBin &&
              +ZRN_LIST_INPUT_SIGNAL_BIN == +zrn::kListInBin && +ZRN_LIST_INPUT_SIGNAL_FLOAT == +zrn::kListInFloat &&
              +ZRN_LIST_OUTPUT_SIGNAL_FLOAT == +zrn::kListOutFloat &&
              +ZRN_LIST_OUTPUT_SIGNAL_CHAR == +zrn::kListOutChar);

// The fallback END is the one zrnGetSignalNameAt uses too, so a host that reads names until END
// stops there instead of looping on.
extern "C" ZRN_API const char* getSignalName_ZRNTelvo(int module, int kind, int channel) {
  return zrn::guarded<const char*>("END", [&] { return zrn::signalName(module, kind, channel); });
}

// The public header names the codes hosts see; they are the records' own.
static_assert(+ZRN_SIGNAL_BO == +zrn::kBO && +ZRN_SIGNAL_BI == +zrn::kBI && +ZRN_SIGNAL_AI == +zrn::kAI &&
              +ZRN_SIGNAL_PWM == +zrn::kPWM && +ZRN_SIGNAL_RELAY == +zrn::kRELAY &&
              +ZRN_SIGNAL_VIRTUAL == +zrn::kVirtual && +ZRN_SIGNAL_FREE == +zrn::kFree &&
              +ZRN_SIGNAL_CHAR == +zrn::kCHAR && +ZRN_SIGNAL_INPUT_SIGNAL_BIN == +zrn::kInputSignalBin &&
              +ZRN_SIGNAL_OUTPUT_SIGNAL_BIN == +zrn::kOutputSignalBin &&
              +ZRN_SIGNAL_INPUT_SIGNAL_FLOAT == +zrn::kInputSignalFloat &&
              +ZRN_SIGNAL_OUTPUT_SIGNAL_FLOAT == +zrn::kOutputSignalFloat &&
              +ZRN_SIGNAL_OUTPUT_SIGNAL_CHAR == +zrn::kOutputSignalChar);

// Where the answer is a signal type, it is one of the codes asserted above: renumbering them on
// one side only fails the build instead of silently changing what hosts see. The fallback is -1.
extern "C" ZRN_API int getSignalParameter_ZRNTelvo(const char* name, int kind) {
  return zrn::guarded<int>(-1, [&] { return zrn::signalParameter(name, kind); });
}

extern "C" ZRN_API const char* getZAZOName_ZRNTelvo(void) {
  return zrn::guarded<const char*>("", [&] { return zrn::zazoName(); });
}
