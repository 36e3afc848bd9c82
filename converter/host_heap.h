// How a converter uses the host's heap. Every page allocates and frees a bitmap of tens of
// megabytes (26 MB for A4 at 300 dpi); left to itself the host's allocator may give each one
// back to the system and map and clear it afresh for the next page.
#ifndef KESTIN_HOST_HEAP_H
#define KESTIN_HOST_HEAP_H

// Large blocks are kept in the heap once freed, for the next page to reuse. For a program that
// converts one job and ends: the memory is not given back before the program ends.
void host_heap_keep_page_memory();

#endif
