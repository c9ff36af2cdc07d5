/*
 * Fixed answers only: both starts return -1, closing returns false, the error text is empty.
 */
#include "core/lifecycle.h"
// PLACEHOLDER: replaced by the lifecycle.
namespace zrn {
int startLibrary() noexcept { return -1; }
int startLibrary2(const char*, const char*, const char*) noexcept { return -1; }
bool closeLibrary() noexcept { return false; }
void startInit() noexcept {}
const char* lastCommErrorText() noexcept { return ""; }
}
