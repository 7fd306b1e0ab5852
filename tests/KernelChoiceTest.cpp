// Which kernel set runs: a set is offered only where the processor and the operating system have
// every feature it is compiled for, and a request from the environment that cannot be met runs
// the fastest set with one line that says so.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "filters/KernelChoice.h"

namespace halvik {
namespace {

using TSets = std::vector<TKernelSet>;
constexpr TKernelSet kScalar = TKernelSet::Scalar, kSse2 = TKernelSet::Sse2, kAvx2 = TKernelSet::Avx2,
                     kAvx512 = TKernelSet::Avx512;

// The needs of every set, or a skip where this build has no vector sets.
#define NEEDS_OR_SKIP(Name, Set)                                                    \
  const std::optional<TCpuFeatures> Name##_needs = KernelSetNeeds(Set);             \
  if (!Name##_needs) GTEST_SKIP() << "this build has no " << KernelName(Set) << " set"; \
  const TCpuFeatures Name = *Name##_needs

TEST(KernelChoice, EachSetNeedsWhatItsFlagsLetTheCompilerUse) {
  NEEDS_OR_SKIP(sse2, kSse2);
  NEEDS_OR_SKIP(avx2, kAvx2);
  NEEDS_OR_SKIP(avx512, kAvx512);
  EXPECT_EQ(KernelSetNeeds(kScalar), TCpuFeatures{0});
  EXPECT_EQ(sse2, TCpuFeatures{kCpuSse2});
  // -mavx2 -mfma -mbmi2, what -mavx2 brings with it, and the operating system's 256-bit state.
  for (TCpuFeatures f : {kCpuSse42, kCpuPopcnt, kCpuAvx, kCpuAvx2, kCpuFma, kCpuBmi2, kOsYmmState})
    EXPECT_NE(avx2 & f, 0u) << "avx2 lacks feature bit " << f;
  // Everything of the AVX2 set, with AVX-512 F, BW, VL and DQ and the 512-bit state.
  EXPECT_EQ(avx512 & avx2, avx2);
  for (TCpuFeatures f : {kCpuAvx512F, kCpuAvx512Bw, kCpuAvx512Vl, kCpuAvx512Dq, kOsZmmState})
    EXPECT_NE(avx512 & f, 0u) << "avx512 lacks feature bit " << f;
}

TEST(KernelChoice, ASetIsOfferedOnlyWithEveryFeatureItNeeds) {
  NEEDS_OR_SKIP(sse2, kSse2);
  NEEDS_OR_SKIP(avx2, kAvx2);
  NEEDS_OR_SKIP(avx512, kAvx512);
  const TCpuFeatures all = sse2 | avx2 | avx512;
  const struct {
    const char* Name;
    TCpuFeatures Have;
    TSets Want;
  } cases[] = {
      {"everything", all, {kScalar, kSse2, kAvx2, kAvx512}},
      {"nothing", 0, {kScalar}},
      {"a baseline x86-64 processor", kCpuSse2, {kScalar, kSse2}},
      {"exactly the AVX2 set's needs", avx2, {kScalar, kSse2, kAvx2}},
      {"AVX2 in a virtual machine that hides BMI2", all & ~kCpuBmi2, {kScalar, kSse2}},
      {"AVX2 without FMA", all & ~kCpuFma, {kScalar, kSse2}},
      {"an operating system that keeps no 256-bit state", all & ~kOsYmmState, {kScalar, kSse2}},
      {"an operating system that keeps no 512-bit state", all & ~kOsZmmState, {kScalar, kSse2, kAvx2}},
      {"AVX-512 without VL", all & ~kCpuAvx512Vl, {kScalar, kSse2, kAvx2}},
      {"AVX-512 without DQ", all & ~kCpuAvx512Dq, {kScalar, kSse2, kAvx2}},
  };
  for (const auto& c : cases) EXPECT_EQ(KernelSetsFor(c.Have), c.Want) << c.Name;

  // Any one feature taken away: every set that needs it goes, every other set stays.
  for (int bit = 0; bit < 32; ++bit) {
    const TCpuFeatures feature = TCpuFeatures{1} << bit;
    if ((all & feature) == 0) continue;
    TSets want;
    for (TKernelSet s : {kScalar, kSse2, kAvx2, kAvx512})
      if ((*KernelSetNeeds(s) & feature) == 0) want.push_back(s);
    EXPECT_EQ(KernelSetsFor(all & ~feature), want) << "without feature bit " << bit;
  }
}

TEST(KernelChoice, TheEnvironmentChoosesAmongTheRunnableSetsAndSaysWhatRunsInstead) {
  const TSets up_to_avx2 = {kScalar, kSse2, kAvx2};
  const struct {
    const char* ForceScalar;
    const char* Name;
    TSets Runnable;
    TKernelSet Want;
    std::string Warning;
  } cases[] = {
      {nullptr, nullptr, up_to_avx2, kAvx2, ""},
      {nullptr, "", up_to_avx2, kAvx2, ""},
      {"1", nullptr, up_to_avx2, kScalar, ""},
      {"1", "avx2", up_to_avx2, kScalar, ""},
      {"0", "sse2", up_to_avx2, kSse2, ""},
      {nullptr, "scalar", up_to_avx2, kScalar, ""},
      {nullptr, "avx2", up_to_avx2, kAvx2, ""},
      {nullptr, "avx512", up_to_avx2, kAvx2,
       "HALVIK_KERNELS=avx512: this processor or build cannot run avx512; running avx2 instead"},
      {nullptr, "sse2", {kScalar}, kScalar, "HALVIK_KERNELS=sse2: this processor or build cannot run sse2; running scalar instead"},
      {nullptr, "AVX2", up_to_avx2, kAvx2,
       "HALVIK_KERNELS=AVX2 names no kernel set (scalar, sse2, avx2, avx512); running avx2 instead"},
  };
  for (const auto& c : cases) {
    const TKernelChoice got = ChooseKernelSet(c.ForceScalar, c.Name, c.Runnable);
    const std::string asked = std::string(c.ForceScalar ? c.ForceScalar : "-") + " " + (c.Name ? c.Name : "-");
    EXPECT_EQ(got.Set, c.Want) << asked;
    EXPECT_EQ(got.Warning, c.Warning) << asked;
  }
}

// Where a family's fastest set is known it runs unless the environment names another; a
// preference this processor cannot run, or none, leaves the widest set.
TEST(KernelChoice, TheSetMeasuredFastestOnAFamilyRunsUnlessTheEnvironmentChooses) {
  const TSets all = {kScalar, kSse2, kAvx2, kAvx512}, up_to_avx2 = {kScalar, kSse2, kAvx2};
  const struct {
    const char* ForceScalar;
    const char* Name;
    TSets Runnable;
    std::optional<TKernelSet> Preferred;
    TKernelSet Want;
    std::string Warning;
  } cases[] = {
      {nullptr, nullptr, all, kAvx2, kAvx2, ""},
      {nullptr, nullptr, all, std::nullopt, kAvx512, ""},
      {nullptr, nullptr, up_to_avx2, kAvx512, kAvx2, ""},
      {nullptr, "avx512", all, kAvx2, kAvx512, ""},
      {"1", nullptr, all, kAvx2, kScalar, ""},
      {nullptr, "avx3", all, kAvx2, kAvx2,
       "HALVIK_KERNELS=avx3 names no kernel set (scalar, sse2, avx2, avx512); running avx2 instead"},
  };
  for (const auto& c : cases) {
    const TKernelChoice got = ChooseKernelSet(c.ForceScalar, c.Name, c.Runnable, c.Preferred);
    const std::string asked = std::string(c.ForceScalar ? c.ForceScalar : "-") + " " + (c.Name ? c.Name : "-") +
                              ", preferred " + (c.Preferred ? KernelName(*c.Preferred) : "none");
    EXPECT_EQ(got.Set, c.Want) << asked;
    EXPECT_EQ(got.Warning, c.Warning) << asked;
  }

  // The families measured so far, by maker, family and model; others have no preference.
  const struct {
    TCpuIdentity Cpu;
    std::optional<TKernelSet> Want;
  } families[] = {
      {{"GenuineIntel", "", 6, 167}, kAvx512},
      {{"GenuineIntel", "", 6, 143}, std::nullopt},
      {{"AuthenticAMD", "", 25, 17}, kAvx512},
      {{"AuthenticAMD", "", 26, 2}, kAvx512},
      {{"AuthenticAMD", "", 23, 49}, std::nullopt},
      {{"", "", 0, 0}, std::nullopt},
  };
  for (const auto& f : families)
    EXPECT_EQ(PreferredKernelSet(f.Cpu), f.Want) << f.Cpu.Vendor << " family " << f.Cpu.Family << " model " << f.Cpu.Model;
}

}  // namespace
}  // namespace halvik
