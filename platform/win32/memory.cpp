/*
 * Coalesces free blocks of the default process heap.
 */
#include <windows.h>

#include "platform/platform.h"

namespace zrn::platform {

// Other heaps stay untouched; failure goes unreported.
void releaseFreedMemory() noexcept { HeapCompact(GetProcessHeap(), 0); }

}  // namespace zrn::platform
