#include "platform/memory.h"

#include <malloc.h>

namespace orvik::platform {

void ReturnFreeMemory() {
#if defined(__GLIBC__)
  (void)::malloc_trim(0);
#endif
}

}  // namespace orvik::platform
