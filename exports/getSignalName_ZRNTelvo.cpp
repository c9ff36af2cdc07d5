#include "exports/guard.h"
#include "core/info.h"
#include "core/records.h"

// The public header names the kinds hosts pass; they are the name tables' own (compared
// as int: the two are different enums).
static_assert(+ZRN_KIND_BO == +zrn::kKindBO && +ZRN_KIND_BI == +zrn::kKindBI && +ZRN_KIND_AI == +zrn::kKindAI &&
              +ZRN_KIND_PWM == +zrn::kKindPWM && +ZRN_KIND_RELAY == +zrn::kKindRELAY && +ZRN_KIND_CHAR == +zrn::kKindCHAR &&
              +ZRN_LIST_OUTPUT_SIGNAL_BIN == +zrn::kListOutBin && +ZRN_LIST_INPUT_SIGNAL_BIN == +zrn::kListInBin &&
              +ZRN_LIST_INPUT_SIGNAL_FLOAT == +zrn::kListInFloat && +ZRN_LIST_OUTPUT_SIGNAL_FLOAT == +zrn::kListOutFloat &&
              +ZRN_LIST_OUTPUT_SIGNAL_CHAR == +zrn::kListOutChar);

extern "C" ZRN_API const char* getSignalName_ZRNTelvo(int module, int kind, int channel) {
  return zrn::guarded<const char*>("END", [&] { return zrn::signalName(module, kind, channel); });
}
