// What the readers of one configuration load leave for its later steps: the signals
// declared so far and the errors that end the load only once every file is read.
// loadConfiguration renews it before it reads anything; nothing outside a load reads it.
#pragma once

namespace zrn {

// Signals declared so far over all modules, per block (the limits in declarations.h).
struct DeclarationCounts {
  int bo = 0, bi = 0, ai = 0, pwm = 0, relay = 0, chr = 0, virt = 0;
};

struct LoadScratch {
  DeclarationCounts counts;
  bool settingRejected = false;  // a feature setting naming a signal did not fit
  bool optionRejected = false;   // an OTHER_SETTINGS name did not fit
};

extern LoadScratch loadScratch;

}  // namespace zrn
