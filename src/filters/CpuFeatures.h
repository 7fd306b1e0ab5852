// The processor features a kernel set can be compiled for, and the operating system's support
// for the vector state that the wider sets use, as bits of one set.
#pragma once

#include <cstdint>
#include <string>

namespace halvik {

using TCpuFeatures = uint32_t;

enum : TCpuFeatures {
  kCpuSse2 = 1u << 0,
  kCpuSse3 = 1u << 1,
  kCpuSsse3 = 1u << 2,
  kCpuSse41 = 1u << 3,
  kCpuSse42 = 1u << 4,  // also the CRC32 instructions
  kCpuPopcnt = 1u << 5,
  kCpuXsave = 1u << 6,
  kCpuAvx = 1u << 7,
  kCpuAvx2 = 1u << 8,
  kCpuFma = 1u << 9,
  kCpuBmi2 = 1u << 10,
  kCpuF16c = 1u << 11,
  kCpuAvx512F = 1u << 12,
  kCpuAvx512Bw = 1u << 13,
  kCpuAvx512Dq = 1u << 14,
  kCpuAvx512Vl = 1u << 15,
  // The operating system saves and restores the 256-bit registers (XCR0 SSE and AVX state)...
  kOsYmmState = 1u << 16,
  // ... and the 512-bit ones with the mask registers (XCR0 opmask, ZMM_Hi256 and Hi16_ZMM).
  kOsZmmState = 1u << 17,
};

// The features of this processor and operating system; 0 off x86-64.
TCpuFeatures DetectCpuFeatures();

// Who made the processor and which family and model it is, as CPUID gives them (the family and
// model with their extended parts added); empty and 0 off x86-64.
struct TCpuIdentity {
  std::string Vendor;  // "GenuineIntel", "AuthenticAMD", ...
  std::string Brand;   // the name the processor gives itself
  unsigned Family = 0, Model = 0;
};
TCpuIdentity DetectCpuIdentity();

// The size in bytes of the processor's last-level data cache as CPUID describes it (for one
// core's share of the machine, a virtual machine's processor may give the host's size); 0 when
// it does not say, and off x86-64.
uint64_t DetectLastLevelCacheBytes();

}  // namespace halvik
