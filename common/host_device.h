// Marking macros for code that is compiled both by nvcc (host and device
// passes) and by a plain C++ compiler for the CPU back-end.
//
//   VELMORA_HOST_DEVICE  a function callable from host code and from the kernel
//   VELMORA_DEVICE_CODE  1 only in nvcc's device pass, 0 everywhere else
//   VELMORA_CUDA_BUILD   1 when the translation unit is compiled by nvcc
//   VELMORA_ROLLED_LOOP  before a loop that every build keeps rolled
//   VELMORA_UNROLLED_LOOP(n)  before a loop of at most n turns that the CPU
//                        build unrolls
//
// For g++ the markings expand to nothing, so every shared header is ordinary
// C++.  Where host and device need different code, the difference is an #if
// on these flags inside one function, never two copies of the function.
#pragma once

#if defined(__CUDACC__)
#define VELMORA_CUDA_BUILD 1
#define VELMORA_HOST_DEVICE __host__ __device__ __forceinline__
#else
#define VELMORA_CUDA_BUILD 0
#define VELMORA_HOST_DEVICE inline
#endif

#if defined(__CUDA_ARCH__)
#define VELMORA_DEVICE_CODE 1
#else
#define VELMORA_DEVICE_CODE 0
#endif

// VELMORA_ROLLED_LOOP marks a loop whose body both compilers keep as a
// loop: unrolled, its values outnumber the registers (the CPU's vector
// registers inside the flattened packed trace, the GPU thread's 30) and go
// to the stack or to thread-local memory instead; rolled, the loop's few
// values stay in registers.  VELMORA_UNROLLED_LOOP(n) marks a short loop
// that the CPU build unrolls; the GPU compiler unrolls it as it sees fit.
#if defined(__CUDACC__)
#define VELMORA_ROLLED_LOOP _Pragma("unroll 1")
#define VELMORA_UNROLLED_LOOP(n)
#else
#define VELMORA_ROLLED_LOOP _Pragma("GCC unroll 1")
#define VELMORA_UNROLL_PRAGMA(text) _Pragma(#text)
#define VELMORA_UNROLLED_LOOP(n) VELMORA_UNROLL_PRAGMA(GCC unroll n)
#endif
