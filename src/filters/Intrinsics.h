// The x86 intrinsics, for the vector kernels and what measures them. GCC 12 reports its own
// intrinsics as uninitialized where they are inlined (GCC bug 105593): their _mm512_undefined_*
// operands feed only lanes that a full mask overwrites. Only the lines of GCC's header are
// silenced; the clang build still checks the kernels' own reads.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
