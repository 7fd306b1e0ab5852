// Which implementation of the filters' inner loops runs. The exact scalar code is the
// reference and is always built; faster sets sit beside it and give the same bytes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "filters/CpuFeatures.h"

namespace halvik {

enum class TKernelSet { Scalar, Sse2, Avx2, Avx512 };

// The set in use: the fastest this processor runs, chosen on first use (the one measured
// fastest on its family where that is known, else the widest). The environment can choose
// instead: HALVIK_FORCE_SCALAR=1 gives Scalar, and HALVIK_KERNELS=scalar, sse2, avx2 or avx512
// gives that set when it can run here (otherwise the fastest, said on stderr).
TKernelSet ActiveKernels();
// Makes Set the one in use (tests and benchmarks); false, and no change, when this build or
// this processor cannot run it.
bool SetActiveKernels(TKernelSet Set);
// Every set this build and processor can run, Scalar first, then slower before faster.
std::vector<TKernelSet> AvailableKernels();
const char* KernelName(TKernelSet Set);

// The features Set is compiled for (none for Scalar), or nothing when this build lacks Set:
// the vector sets are built for x86-64 only.
std::optional<TCpuFeatures> KernelSetNeeds(TKernelSet Set);
// The sets that a processor and operating system with the features Have can run: Scalar, then
// each set of this build whose every needed feature is in Have, slower before faster.
std::vector<TKernelSet> KernelSetsFor(TCpuFeatures Have);

// The set that ran the frame tick fastest on processors like Cpu, where the benchmark has
// measured that (by maker, family and, where it matters, model); nothing where it has not.
std::optional<TKernelSet> PreferredKernelSet(const TCpuIdentity& Cpu);

// The set the environment asks for among Runnable (Scalar first, widest last), and, when the
// request cannot be met, the one line that says what runs instead.
struct TKernelChoice {
  TKernelSet Set = TKernelSet::Scalar;
  std::string Warning;
};
// ForceScalar and Name are the values of HALVIK_FORCE_SCALAR and HALVIK_KERNELS, nullptr when
// unset. ForceScalar "1" gives Scalar; a Name of a set in Runnable gives that set; no Name, or an
// empty one, the fastest; any other Name the fastest with a Warning. The fastest is Preferred
// when Runnable has it, else the widest in Runnable.
TKernelChoice ChooseKernelSet(const char* ForceScalar, const char* Name, const std::vector<TKernelSet>& Runnable,
                              std::optional<TKernelSet> Preferred = std::nullopt);

}  // namespace halvik
