#include "platform/freedmemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void releaseFreedMemory() {
#if defined(__GLIBC__)
    // glibc keeps freed blocks of every arena for reuse; trimming returns the unused pages.
    malloc_trim(0);
#endif
}
