#include "common/ProcessMemory.h"

#include <cstdlib>  // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Common::memory {

void keepFreedBuffersForReuse()
{
#if defined(__GLIBC__)
    // Blocks up to 256 MB come from the heap (not one mapping each), and the
    // heap keeps up to 1 GB of free memory at its top instead of trimming it.
    constexpr int kMegabyte = 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, 256 * kMegabyte);
    mallopt(M_TRIM_THRESHOLD, 1024 * kMegabyte);
#endif
}

void returnFreedBuffers()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace Common::memory
