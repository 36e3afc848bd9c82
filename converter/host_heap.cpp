#include "host_heap.h"

#include <cstdlib>  // defines __GLIBC__ on glibc hosts

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Blocks up to this size come from the heap instead of a mapping of their own: a page bitmap
// up to A4 at 400 dpi in 24 bits. Larger ones (up to the preparation's 1 GiB cap) are still
// mapped and unmapped on their own.
constexpr int kHeapBlockLimit = 64 << 20;
// Free memory at the top of the heap is given back beyond this much.
constexpr int kKeptFreeMemory = 64 << 20;

}  // namespace

void host_heap_keep_page_memory()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
    mallopt(M_TRIM_THRESHOLD, kKeptFreeMemory);
#endif
}
