// The avx512 kernel set; this file alone is compiled with the avx512 instruction flags.
// GCC 12 reports its own intrinsics as uninitialized where they are inlined here (GCC bug
// 105593): their _mm512_undefined_* operands feed only lanes that a full mask overwrites. Only
// the lines of GCC's header are silenced; the clang build still checks the kernels' own reads.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#define HALVIK_KERNEL_NS avx512
#define HALVIK_KERNEL_TABLE kAvx512Kernels
#include "filters/InstantiateKernelSet.h"
