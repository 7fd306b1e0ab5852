// Reads the processor's features with CPUID and the operating system's vector state with
// XGETBV. Compiled for the baseline processor, like the choice it serves.
#include "filters/CpuFeatures.h"

#if defined(HALVIK_X86_KERNELS)
#include <cpuid.h>
#endif

#include <string>

namespace halvik {

#if defined(HALVIK_X86_KERNELS)
namespace {

// XCR0, the state components the operating system saves; only to be read when CPUID says that
// it has enabled XGETBV (OSXSAVE). Written as an instruction, since the intrinsic would need
// the baseline file compiled with -mxsave.
uint64_t ReadXcr0() {
  uint32_t lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return uint64_t(hi) << 32 | lo;
}

constexpr uint64_t kXcr0Ymm = 0x6;   // SSE and AVX state
constexpr uint64_t kXcr0Zmm = 0xE0;  // opmask, ZMM_Hi256 and Hi16_ZMM state

}  // namespace

TCpuFeatures DetectCpuFeatures() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return 0;
  TCpuFeatures f = 0;
  const auto take = [&f](unsigned Register, unsigned Bit, TCpuFeatures Feature) {
    if (Register & Bit) f |= Feature;
  };
  take(d, bit_SSE2, kCpuSse2);
  take(c, bit_SSE3, kCpuSse3);
  take(c, bit_SSSE3, kCpuSsse3);
  take(c, bit_SSE4_1, kCpuSse41);
  take(c, bit_SSE4_2, kCpuSse42);
  take(c, bit_POPCNT, kCpuPopcnt);
  take(c, bit_XSAVE, kCpuXsave);
  take(c, bit_AVX, kCpuAvx);
  take(c, bit_FMA, kCpuFma);
  take(c, bit_F16C, kCpuF16c);
  if ((c & bit_OSXSAVE) != 0) {
    const uint64_t xcr0 = ReadXcr0();
    if ((xcr0 & kXcr0Ymm) == kXcr0Ymm) f |= kOsYmmState;
    if ((xcr0 & (kXcr0Ymm | kXcr0Zmm)) == (kXcr0Ymm | kXcr0Zmm)) f |= kOsZmmState;
  }
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
    take(b, bit_AVX2, kCpuAvx2);
    take(b, bit_BMI2, kCpuBmi2);
    take(b, bit_AVX512F, kCpuAvx512F);
    take(b, bit_AVX512BW, kCpuAvx512Bw);
    take(b, bit_AVX512DQ, kCpuAvx512Dq);
    take(b, bit_AVX512VL, kCpuAvx512Vl);
  }
  return f;
}

TCpuIdentity DetectCpuIdentity() {
  TCpuIdentity id;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d) == 0) return id;
  char vendor[12];
  __builtin_memcpy(vendor, &b, 4);
  __builtin_memcpy(vendor + 4, &d, 4);
  __builtin_memcpy(vendor + 8, &c, 4);
  id.Vendor.assign(vendor, 12);
  if (__get_cpuid(1, &a, &b, &c, &d) != 0) {
    const unsigned family = (a >> 8) & 0xF, model = (a >> 4) & 0xF;
    id.Family = family == 0xF ? family + ((a >> 20) & 0xFF) : family;
    id.Model = family == 0x6 || family == 0xF ? model | ((a >> 16) & 0xF) << 4 : model;
  }
  if (__get_cpuid(0x80000000, &a, &b, &c, &d) != 0 && a >= 0x80000004) {
    char brand[49] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
      unsigned r[4];
      __get_cpuid(0x80000002 + leaf, &r[0], &r[1], &r[2], &r[3]);
      __builtin_memcpy(brand + 16 * leaf, r, 16);
    }
    id.Brand = brand;
    id.Brand.erase(0, id.Brand.find_first_not_of(' '));
  }
  return id;
}
uint64_t DetectLastLevelCacheBytes() {
  // Intel lists its caches under leaf 4, AMD under 0x8000001D, alike: one sub-leaf a cache
  // until a type of 0.
  unsigned a = 0, b = 0, c = 0, d = 0;
  const std::string vendor = DetectCpuIdentity().Vendor;
  unsigned leaf = 0;
  if (vendor == "GenuineIntel" && __get_cpuid(0, &a, &b, &c, &d) != 0 && a >= 4) leaf = 4;
  if (vendor == "AuthenticAMD" && __get_cpuid(0x80000000, &a, &b, &c, &d) != 0 && a >= 0x8000001D &&
      __get_cpuid(0x80000001, &a, &b, &c, &d) != 0 && (c & (1u << 22)) != 0)
    leaf = 0x8000001D;
  if (leaf == 0) return 0;
  uint64_t bytes = 0;
  unsigned level = 0;
  for (unsigned sub = 0; sub < 16; ++sub) {
    __cpuid_count(leaf, sub, a, b, c, d);
    const unsigned type = a & 0x1F, at = (a >> 5) & 0x7;
    if (type == 0) break;
    if (type == 2 || at < level) continue;  // instruction caches, and levels nearer the core
    level = at;
    bytes = uint64_t((b >> 22) + 1) * (((b >> 12) & 0x3FF) + 1) * ((b & 0xFFF) + 1) * (uint64_t(c) + 1);
  }
  return bytes;
}
#else
TCpuFeatures DetectCpuFeatures() { return 0; }
TCpuIdentity DetectCpuIdentity() { return {}; }
uint64_t DetectLastLevelCacheBytes() { return 0; }
#endif

}  // namespace halvik
