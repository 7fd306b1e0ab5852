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

// Per processor family, the set that ran the frame tick fastest in bench/FilterBench.cpp (the
// whole tick at the three client sizes; the README has the figures). A family whose wider set is
// no faster than a narrower one gets the narrower one here. Model -1: every model.
struct TFamilyPreference {
  const char* Vendor;
  unsigned Family;
  int Model;
  TKernelSet Set;
};
constexpr TFamilyPreference kPreferences[] = {
    // Intel Xeon of family 6, model 167, a KVM guest: AVX-512 ahead of AVX2 at every size (the
    // shrink, which the memory holds back, runs alike on both).
    {"GenuineIntel", 6, 167, TKernelSet::Avx512},
    // AMD Zen 4 (family 25, which does 512-bit work in two halves) and Zen 5 (family 26):
    // AVX-512 ahead of AVX2 on the tick at 1920x1080 (11.1 against 11.7 ms, and 8.3 against
    // 9.3 ms), measured before the stretches read the tick's column patterns.
    {"AuthenticAMD", 25, -1, TKernelSet::Avx512},
    {"AuthenticAMD", 26, -1, TKernelSet::Avx512},
};

TKernelSet FromEnvironment() {
  const TKernelChoice choice = ChooseKernelSet(std::getenv("HALVIK_FORCE_SCALAR"), std::getenv("HALVIK_KERNELS"),
                                               Runnable(), PreferredKernelSet(DetectCpuIdentity()));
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

std::optional<TKernelSet> PreferredKernelSet(const TCpuIdentity& Cpu) {
  for (const TFamilyPreference& p : kPreferences)
    if (Cpu.Vendor == p.Vendor && Cpu.Family == p.Family && (p.Model < 0 || Cpu.Model == unsigned(p.Model)))
      return p.Set;
  return std::nullopt;
}

TKernelChoice ChooseKernelSet(const char* ForceScalar, const char* Name, const std::vector<TKernelSet>& Runnable,
                              std::optional<TKernelSet> Preferred) {
  TKernelSet fastest = Runnable.empty() ? TKernelSet::Scalar : Runnable.back();
  for (TKernelSet s : Runnable)
    if (Preferred && s == *Preferred) fastest = s;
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
