// The C library's heap set up so that the blocks a frame takes and gives
// back are reused.
#pragma once

// The OpenGL driver takes and frees a block of a whole frame's size, and
// more, on every draw.  By default the C library serves blocks that large
// with a fresh mapping, or gives the top of the heap back to the kernel
// when they are freed, so every frame pays for the kernel mapping and
// zero-filling them again.  This keeps such blocks in the heap: blocks up
// to kHeapBlockBytes come from it, and it keeps up to kHeapKeepBytes free
// at its top.  Called once at start-up, before the driver is loaded.
void keep_frame_sized_blocks_in_heap();

inline constexpr int kHeapBlockBytes = 32 << 20;
inline constexpr int kHeapKeepBytes = 64 << 20;
