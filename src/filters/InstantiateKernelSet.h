// Makes one vector kernel set: the kernels are written once and compiled once per instruction
// set. Each KernelsXxx.cpp defines HALVIK_KERNEL_NS and HALVIK_KERNEL_TABLE and includes this
// file with its own compile flags (src/CMakeLists.txt). Nothing here uses the standard library's
// inline code, so that no function compiled for a wider set can be shared, through the linker,
// with code that runs on any processor.
#include "filters/CpuFeatures.h"
#include "filters/KernelInterface.h"
#include "filters/KernelsBlur.h"
#include "filters/KernelsStretch.h"
#include "filters/KernelsVector.h"

// Features whose instructions the compiler could use under this file's flags but which the
// run-time check does not test: a flag that brings one in needs its bit in CpuFeatures.h, its
// CPUID test in CpuFeatures.cpp and its line in kCompiledFor below before it leaves this list.
#if defined(__AVX512CD__) || defined(__AVX512ER__) || defined(__AVX512PF__) || defined(__AVX512VBMI__) ||      \
    defined(__AVX512VBMI2__) || defined(__AVX512VNNI__) || defined(__AVX512BITALG__) ||                        \
    defined(__AVX512VPOPCNTDQ__) || defined(__AVX512IFMA__) || defined(__AVX512BF16__) ||                      \
    defined(__AVX512FP16__) || defined(__AVXVNNI__) || defined(__BMI__) ||                 \
    defined(__LZCNT__) || defined(__MOVBE__) || defined(__ADX__) || defined(__AES__) || defined(__PCLMUL__) ||   \
    defined(__VAES__) || defined(__VPCLMULQDQ__) || defined(__GFNI__) || defined(__SHA__) || defined(__FMA4__) || \
    defined(__XOP__) || defined(__SSE4A__) || defined(__XSAVEOPT__) || defined(__XSAVEC__) || defined(__XSAVES__) || \
    defined(__PRFCHW__)
#error "this kernel set is compiled for a feature that the run-time check does not test"
#endif

namespace halvik {
namespace HALVIK_KERNEL_NS {
namespace {

// The features this file is compiled for, as the compiler announces them; a set that uses the
// wider registers needs the operating system to keep them across thread switches as well.
constexpr TCpuFeatures kCompiledFor = 0
#if defined(__SSE2__)
    | kCpuSse2
#endif
#if defined(__SSE3__)
    | kCpuSse3
#endif
#if defined(__SSSE3__)
    | kCpuSsse3
#endif
#if defined(__SSE4_1__)
    | kCpuSse41
#endif
#if defined(__SSE4_2__) || defined(__CRC32__)
    | kCpuSse42
#endif
#if defined(__POPCNT__)
    | kCpuPopcnt
#endif
#if defined(__XSAVE__)
    | kCpuXsave
#endif
#if defined(__AVX__)
    | kCpuAvx | kOsYmmState
#endif
#if defined(__AVX2__)
    | kCpuAvx2
#endif
#if defined(__FMA__)
    | kCpuFma
#endif
#if defined(__BMI2__)
    | kCpuBmi2
#endif
#if defined(__F16C__)
    | kCpuF16c
#endif
#if defined(__AVX512F__)
    | kCpuAvx512F | kOsZmmState
#endif
#if defined(__AVX512BW__)
    | kCpuAvx512Bw
#endif
#if defined(__AVX512DQ__)
    | kCpuAvx512Dq
#endif
#if defined(__AVX512VL__)
    | kCpuAvx512Vl
#endif
    ;

}  // namespace
}  // namespace HALVIK_KERNEL_NS

// Constant-initialized, so that no code of this file runs before the set is chosen.
constinit const TKernelTable HALVIK_KERNEL_TABLE{HALVIK_KERNEL_NS::kCompiledFor,   HALVIK_KERNEL_NS::kVPixels,
                                                 HALVIK_KERNEL_NS::kPermuteSpan,   HALVIK_KERNEL_NS::kPatterns,
                                                 &HALVIK_KERNEL_NS::StretchColumns, HALVIK_KERNEL_NS::kMixedBias,
                                                 &HALVIK_KERNEL_NS::StretchBlend,
                                                 &HALVIK_KERNEL_NS::StretchBlendPair, &HALVIK_KERNEL_NS::BlurRadius1,
                                                 HALVIK_KERNEL_NS::kBandLanes,     HALVIK_KERNEL_NS::kBlurReach};

}  // namespace halvik
