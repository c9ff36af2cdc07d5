#include <cstdlib>  // defines __GLIBC__ where it is glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/platform.h"

namespace zrn::platform {

void releaseFreedMemory() noexcept {
#if defined(__GLIBC__)
  malloc_trim(0);  // also the free pages inside the heap, not only its top
#endif
}

}  // namespace zrn::platform
