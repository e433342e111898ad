#include "app/heap_reuse.h"

#include <malloc.h>

void keep_frame_sized_blocks_in_heap() {
  // A refusal leaves the C library's defaults, which are correct, only
  // slower; there is nothing to report.
  mallopt(M_MMAP_THRESHOLD, kHeapBlockBytes);
  mallopt(M_TRIM_THRESHOLD, kHeapKeepBytes);
}
