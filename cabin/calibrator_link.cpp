#include "cabin/cabin.h"
// PLACEHOLDER: replaced by the calibrator link.
namespace zrn { void calibratorLinkStep() noexcept {} }
