// How the kernel is launched: one thread per pixel, in square blocks of
// kBlockSide x kBlockSide threads, over a grid of whole blocks.  The host
// layer launches it so, the CPU back-end traces one such block per call,
// and the tools accept only frame sizes made of whole blocks.
#pragma once

inline constexpr int kBlockSide = 8;
