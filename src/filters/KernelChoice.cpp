// Picks the kernel set by the processor's features. Compiled for the baseline processor only,
// so that this choice itself runs everywhere.
#include "filters/KernelChoice.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filters/KernelInterface.h"

namespace halvik {
namespace {

constexpr TKernelSet kSets[] = {TKernelSet::Scalar, TKernelSet::Sse2, TKernelSet::Avx2, TKernelSet::Avx512};

// -1 until first use.
std::atomic<int> g_active{-1};

const std::vector<TKernelSet>& Runnable() {
  static const std::vector<TKernelSet> sets = KernelSetsFor(DetectCpuFeatures());
  return sets;
}

bool Runs(TKernelSet Set) {
  for (TKernelSet s : Runnable())
    if (s == Set) return true;
  return false;
}

TKernelSet FromEnvironment() {
  const TKernelChoice choice =
      ChooseKernelSet(std::getenv("HALVIK_FORCE_SCALAR"), std::getenv("HALVIK_KERNELS"), Runnable());
  if (!choice.Warning.empty()) std::fprintf(stderr, "halvik: %s\n", choice.Warning.c_str());
  return choice.Set;
}

}  // namespace

std::optional<TCpuFeatures> KernelSetNeeds(TKernelSet Set) {
  switch (Set) {
    case TKernelSet::Scalar: return TCpuFeatures{0};
#if defined(HALVIK_X86_KERNELS)
    // Each set's needs are those of its file's flags (src/CMakeLists.txt), as the compiler
    // announced them there (InstantiateKernelSet.h): the check cannot drift from the flags.
    case TKernelSet::Sse2: return kSse2Kernels.Needs;
    case TKernelSet::Avx2: return kAvx2Kernels.Needs;
    case TKernelSet::Avx512: return kAvx512Kernels.Needs;
#endif
    default: return std::nullopt;
  }
}

std::vector<TKernelSet> KernelSetsFor(TCpuFeatures Have) {
  std::vector<TKernelSet> sets;
  for (TKernelSet s : kSets)
    if (const std::optional<TCpuFeatures> needs = KernelSetNeeds(s); needs && (*needs & Have) == *needs)
      sets.push_back(s);
  return sets;
}

TKernelChoice ChooseKernelSet(const char* ForceScalar, const char* Name, const std::vector<TKernelSet>& Runnable) {
  const TKernelSet fastest = Runnable.empty() ? TKernelSet::Scalar : Runnable.back();
  if (ForceScalar != nullptr && std::strcmp(ForceScalar, "1") == 0) return {TKernelSet::Scalar, ""};
  if (Name == nullptr || *Name == '\0') return {fastest, ""};
  for (TKernelSet s : Runnable)
    if (std::strcmp(Name, KernelName(s)) == 0) return {s, ""};
  bool known = false;
  for (TKernelSet s : kSets) known = known || std::strcmp(Name, KernelName(s)) == 0;
  const std::string asked = std::string("HALVIK_KERNELS=") + Name;
  const std::string instead = std::string("; running ") + KernelName(fastest) + " instead";
  if (known) return {fastest, asked + ": this processor or build cannot run " + Name + instead};
  return {fastest, asked + " names no kernel set (scalar, sse2, avx2, avx512)" + instead};
}

TKernelSet ActiveKernels() {
  int v = g_active.load(std::memory_order_relaxed);
  if (v < 0) {
    v = static_cast<int>(FromEnvironment());
    g_active.store(v, std::memory_order_relaxed);
  }
  return static_cast<TKernelSet>(v);
}

bool SetActiveKernels(TKernelSet Set) {
  if (!Runs(Set)) return false;
  g_active.store(static_cast<int>(Set), std::memory_order_relaxed);
  return true;
}

std::vector<TKernelSet> AvailableKernels() { return Runnable(); }

const char* KernelName(TKernelSet Set) {
  switch (Set) {
    case TKernelSet::Scalar: return "scalar";
    case TKernelSet::Sse2: return "sse2";
    case TKernelSet::Avx2: return "avx2";
    case TKernelSet::Avx512: return "avx512";
  }
  return "unknown";
}

const TKernelTable* ActiveKernelTable() {
  switch (ActiveKernels()) {
#if defined(HALVIK_X86_KERNELS)
    case TKernelSet::Sse2: return &kSse2Kernels;
    case TKernelSet::Avx2: return &kAvx2Kernels;
    case TKernelSet::Avx512: return &kAvx512Kernels;
#endif
    default: return nullptr;
  }
}

}  // namespace halvik
