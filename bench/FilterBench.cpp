// The frame tick's pixel work at three client sizes: each stage and the whole tick, its filters
// called separately ("tick") and as one pass ("fused"), on the scalar code and on every kernel
// set this processor runs; beside the fill and the two stretches their bound (a memset of the
// destination's rows plus a read of the source's rows, the same bytes the stage must move), and
// OpenCV's nearest equivalent (not bit-exact, not in place) when it is built in. The blur is
// measured again at work-image widths that are multiples of 1024 pixels and at widths 16 pixels
// away. After the runs a table gives the fastest repetitions, their ratios and the targets.
#include <benchmark/benchmark.h>
#if defined(__x86_64__)
#include "filters/Intrinsics.h"
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bitmap/ABitmap.h"
#include "filters/ABitmapFilters32.h"
#include "filters/CpuFeatures.h"
#include "filters/FusedCalls.h"
#include "filters/KernelChoice.h"
#include "filters/KeptResults.h"
#include "platform/shared/ChangeHistory.h"

#if defined(HALVIK_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace halvik {
namespace {

constexpr int kCaptionOffset = 25;

struct TSize {
  const char* Name;
  int Width, Height;
};
// The default window's client area, a full-HD client and a 4K client.
const TSize kSizes[] = {{"default", 340, 442}, {"1920x1080", 1920, 1080}, {"3840x2160", 3840, 2160}};

// Reads Bytes bytes from P so that the compiler cannot drop the reads: the source half of a
// stretch's bound, with the widest loads the processor has (the plain loop reads a fifth
// slower from memory than 64-byte loads here).
uint64_t ReadPlain(const uint8_t* P, size_t Bytes) {
  uint64_t acc[8] = {};
  size_t k = 0;
  for (; k + 64 <= Bytes; k += 64)
    for (int j = 0; j < 8; ++j) {
      uint64_t w;
      std::memcpy(&w, P + k + 8 * j, 8);
      acc[j] ^= w;
    }
  for (; k < Bytes; ++k) acc[0] ^= P[k];
  uint64_t r = 0;
  for (uint64_t a : acc) r ^= a;
  return r;
}
#if defined(__x86_64__)
__attribute__((target("avx2"))) uint64_t ReadAvx2(const uint8_t* P, size_t Bytes) {
  __m256i a = _mm256_setzero_si256(), b = a;
  size_t k = 0;
  for (; k + 64 <= Bytes; k += 64) {
    a = _mm256_xor_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + k)));
    b = _mm256_xor_si256(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + k + 32)));
  }
  a = _mm256_xor_si256(a, b);
  return uint64_t(_mm256_extract_epi64(a, 0) ^ _mm256_extract_epi64(a, 3)) ^ ReadPlain(P + k, Bytes - k);
}
__attribute__((target("avx512f"))) uint64_t ReadAvx512(const uint8_t* P, size_t Bytes) {
  __m512i a = _mm512_setzero_si512(), b = a;
  size_t k = 0;
  for (; k + 128 <= Bytes; k += 128) {
    a = _mm512_xor_si512(a, _mm512_loadu_si512(P + k));
    b = _mm512_xor_si512(b, _mm512_loadu_si512(P + k + 64));
  }
  return uint64_t(_mm512_reduce_add_epi64(_mm512_xor_si512(a, b))) ^ ReadPlain(P + k, Bytes - k);
}
#endif
uint64_t ReadAll(const uint8_t* P, size_t Bytes) {
#if defined(__x86_64__)
  static const auto read = __builtin_cpu_supports("avx512f") ? ReadAvx512
                           : __builtin_cpu_supports("avx2")  ? ReadAvx2
                                                             : ReadPlain;
  return read(P, Bytes);
#else
  return ReadPlain(P, Bytes);
#endif
}

// The tick's three images for a client of the given size; the screen image is just large enough
// to hold the area behind a window at the screen's top-left corner.
struct TTickImages {
  explicit TTickImages(const TSize& S) : w(S.Width), h(S.Height) {
    screen.SetSize(w, h + kCaptionOffset);
    for (int y = 0; y < screen.Height(); ++y) {
      auto* row = static_cast<uint32_t*>(screen.ScanLine(y));
      for (int x = 0; x < w; ++x) row[x] = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u);
    }
    work.SetSize(2 * w, 2 * h);
    out.SetSize(w, h);
  }
  // The store puts a whole fill off until its pixels are next read: read one row, as the enlarge would.
  void Fill() {
    screen.Fill(0, 0, 0);
    benchmark::DoNotOptimize(static_cast<const TABitmap&>(screen).ScanLine(0));
  }
  void Enlarge() { StretchBilinear(work.Width(), work.Height(), screen, 0, kCaptionOffset, w, h, 0, 0, work); }
  void Blur() { BoxBlur(work, 1); }
  void Shrink() { StretchBilinear(w, h, work, 0, 0, work.Width(), work.Height(), 0, 0, out); }

  // The bytes a stage must move at the least: every destination row set, every source row
  // that the stage samples read, each row asked for through the bitmap as the filters do.
  static void Bound(TABitmap& Dst, int DstRows, const TABitmap& Src, int SrcTop, int SrcRows, int SrcWidth) {
    for (int y = 0; y < DstRows; ++y) std::memset(Dst.ScanLine(y), 0, 4 * size_t(Dst.Width()));
    uint64_t r = 0;
    for (int y = 0; y < SrcRows; ++y)
      r ^= ReadAll(static_cast<const uint8_t*>(Src.ScanLine(SrcTop + y)), 4 * size_t(SrcWidth));
    benchmark::DoNotOptimize(r);
  }
  void FillBound() { Bound(screen, screen.Height(), screen, 0, 0, 0); }
  void EnlargeBound() { Bound(work, work.Height(), screen, kCaptionOffset, h, w); }
  void ShrinkBound() { Bound(out, out.Height(), work, 0, work.Height(), work.Width()); }

  int w, h;
  TABitmap screen, work, out;
};

// The set measured as "fast": the one chosen at start (HALVIK_KERNELS can name it), or the one
// the processor would get when the scalar code is forced.
TKernelSet Fastest() {
  static const TKernelSet set = [] {
    if (ActiveKernels() != TKernelSet::Scalar) return ActiveKernels();
    return ChooseKernelSet(nullptr, nullptr, AvailableKernels(), PreferredKernelSet(DetectCpuIdentity())).Set;
  }();
  return set;
}

// "tick" calls the filters separately, "fused" as one pass (the program's way).
const char* const kStages[] = {"fill", "enlarge", "blur", "shrink", "tick", "fused"};

// Whether the tick's filters called as one pass give, over the noise the images start with,
// the bytes of the separate calls: the output, and the work image read afterwards.
bool FusedIsExact(const TSize& S) {
  TTickImages separate(S), fused(S);
  SetFusedFilters(false);
  separate.Enlarge(), separate.Blur(), separate.Shrink();
  SetFusedFilters(true);
  fused.Enlarge(), fused.Blur(), fused.Shrink();
  for (int y = 0; y < S.Height; ++y)
    if (std::memcmp(fused.out.ScanLine(y), separate.out.ScanLine(y), 4 * size_t(S.Width)) != 0) return false;
  for (int y = 0; y < 2 * S.Height; ++y)
    if (std::memcmp(fused.work.ScanLine(y), separate.work.ScanLine(y), 8 * size_t(S.Width)) != 0) return false;
  return true;
}

void RunStage(benchmark::State& State, const TSize& S, TKernelSet Set, const std::string& Stage) {
  SetActiveKernels(Set);
  const bool fused = Stage == "fused";
  if (fused && !FusedIsExact(S)) {
    State.SkipWithError("the fused tick's bytes differ from the separate calls'");
    return;
  }
  // The stages alone are the separate calls'.
  SetFusedFilters(fused);
  TTickImages t(S);
  t.Enlarge();  // the work image as a tick leaves it, for the stages after the enlarge
  for (auto _ : State) {
    if (Stage == "fill") t.Fill();
    else if (Stage == "enlarge") t.Enlarge();
    else if (Stage == "blur") t.Blur();
    else if (Stage == "shrink") t.Shrink();
    else {
      t.Fill();
      t.Enlarge();
      t.Blur();
      t.Shrink();
    }
    benchmark::ClobberMemory();
  }
  SetFusedFilters(true);
  State.SetLabel(KernelName(Set));
}

void RunBound(benchmark::State& State, const TSize& S, const std::string& Stage) {
  TTickImages t(S);
  t.Enlarge();
  for (auto _ : State) {
    if (Stage == "fill") t.FillBound();
    else if (Stage == "enlarge") t.EnlargeBound();
    else t.ShrinkBound();
    benchmark::ClobberMemory();
  }
}

#if defined(HALVIK_HAVE_OPENCV)
void RunOpenCv(benchmark::State& State, const TSize& S, const std::string& Stage) {
  cv::setNumThreads(1);
  cv::Mat screen(S.Height + kCaptionOffset, S.Width, CV_8UC4), work, blurred, out;
  cv::randu(screen, 0, 256);
  const cv::Mat area = screen(cv::Rect(0, kCaptionOffset, S.Width, S.Height));
  cv::resize(area, work, cv::Size(2 * S.Width, 2 * S.Height), 0, 0, cv::INTER_LINEAR);
  for (auto _ : State) {
    if (Stage == "fill" || Stage == "tick") screen.setTo(cv::Scalar::all(0));
    if (Stage == "enlarge" || Stage == "tick") cv::resize(area, work, work.size(), 0, 0, cv::INTER_LINEAR);
    if (Stage == "blur" || Stage == "tick") cv::blur(work, blurred, cv::Size(3, 3));
    if (Stage == "shrink" || Stage == "tick")
      cv::resize(Stage == "tick" ? blurred : work, out, cv::Size(S.Width, S.Height), 0, 0, cv::INTER_LINEAR);
    benchmark::ClobberMemory();
  }
}
#endif

// A tick after a change of the screen behind a maximized window, as a screen copy with its
// history gives it: a box that a clock's hands or a terminal's redraw changes, a box painted a
// new colour each time, redone in part; "whole" is the same tick computing everything.
struct TChange {
  const char* Name;
  int Width, Height;
};
const TChange kChanges[] = {{"clock", 150, 150}, {"terminal", 600, 364}, {"whole", 600, 364}};

void RunChanged(benchmark::State& State, const TSize& S, const TChange& C) {
  SetActiveKernels(Fastest());
  TTickImages t(S);
  auto history = std::make_shared<TChangeHistory>();
  const TRect box{S.Width / 3, S.Height / 2, S.Width / 3 + C.Width, S.Height / 2 + C.Height};
  uint32_t colour = 0x102030;
  const auto change = [&] {
    colour = colour * 1103515245u + 12345u;
    for (int y = box.Top; y < box.Bottom; ++y)
      for (int x = box.Left; x < box.Right; ++x) static_cast<uint32_t*>(t.screen.ScanLine(y))[x] = colour >> 8;
    history->Changed(box);
    t.screen.Store()->SetMark(TContentMark{history->Image(), history->Version()}, history);
  };
  const bool whole = std::string(C.Name) == "whole";
  SetKeptResults(!whole);
  change();
  t.Enlarge(), t.Blur(), t.Shrink();
  for (auto _ : State) {
    State.PauseTiming();
    change();
    State.ResumeTiming();
    t.Enlarge();
    t.Blur();
    t.Shrink();
    benchmark::ClobberMemory();
  }
  SetKeptResults(true);
  State.SetLabel(KernelName(Fastest()));
}

// Work-image widths whose rows lie a multiple of 4 KB apart, and two whose rows lie 8 bytes more
// than that apart, which the band's stagger of two pixels a row would bring into one cache set
// (clients 513 and 1025 pixels wide); each measured beside the widths 16 pixels narrower and
// wider. The height is that of a 1920x1080 client's work image.
const int kBlurWidths[] = {1024, 1026, 2048, 2050, 3072, 4096, 5120};
constexpr int kBlurWidthRows = 2160;

void RunBlurWidth(benchmark::State& State, int Width) {
  SetActiveKernels(Fastest());
  TABitmap b;
  b.SetSize(Width, kBlurWidthRows);
  for (int y = 0; y < b.Height(); ++y) {
    auto* row = static_cast<uint32_t*>(b.ScanLine(y));
    for (int x = 0; x < Width; ++x) row[x] = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u);
  }
  for (auto _ : State) {
    BoxBlur(b, 1);
    benchmark::ClobberMemory();
  }
  State.SetLabel(KernelName(Fastest()));
}

std::vector<TKernelSet> MeasuredSets() { return AvailableKernels(); }

std::string Name(const std::string& Stage, const std::string& Size, const std::string& Kind) {
  return Stage + "/" + Size + "/" + Kind;
}

// Other work on the machine only ever adds time: the table takes each benchmark's fastest
// repetition, which it disturbs least.
double FastestRepetition(const std::vector<double>& V) { return *std::min_element(V.begin(), V.end()); }

void Register() {
  const auto ms = [](benchmark::internal::Benchmark* B) {
    B->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", FastestRepetition);
  };
  for (const TSize& s : kSizes) {
    for (const char* stage : kStages) {
      // The fill is the same code on every set: it runs once, on the chosen one.
      const bool fill = std::string(stage) == "fill";
      for (TKernelSet set : MeasuredSets()) {
        if (fill && set != Fastest()) continue;
        auto* b = benchmark::RegisterBenchmark(Name(stage, s.Name, KernelName(set)).c_str(),
                                               [s, set, stage](benchmark::State& st) { RunStage(st, s, set, stage); });
        ms(b);
        // The scalar tick at 4K takes over a second: a few iterations per repetition suffice.
        if (set == TKernelSet::Scalar && s.Width >= 1920) b->Iterations(s.Width >= 3840 ? 1 : 3);
      }
      if (std::string(stage) == "fill" || std::string(stage) == "enlarge" || std::string(stage) == "shrink")
        ms(benchmark::RegisterBenchmark(Name(stage, s.Name, "bound").c_str(),
                                        [s, stage](benchmark::State& st) { RunBound(st, s, stage); }));
#if defined(HALVIK_HAVE_OPENCV)
      ms(benchmark::RegisterBenchmark(Name(stage, s.Name, "opencv").c_str(),
                                      [s, stage](benchmark::State& st) { RunOpenCv(st, s, stage); }));
#endif
    }
  }
  for (const TChange& c : kChanges)
    ms(benchmark::RegisterBenchmark(Name("changed", kSizes[1].Name, c.Name).c_str(),
                                    [c](benchmark::State& st) { RunChanged(st, kSizes[1], c); }));
  for (int w : kBlurWidths)
    for (int width : {w - 16, w, w + 16})
      ms(benchmark::RegisterBenchmark(Name("blurwidth", std::to_string(width), "fast").c_str(),
                                      [width](benchmark::State& st) { RunBlurWidth(st, width); }));
}

// Keeps each benchmark's median (or its only run) and its fastest repetition, in milliseconds.
class TMedianReporter : public benchmark::ConsoleReporter {
 public:
  TMedianReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& r : Runs) {
      const std::string name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min") mins_[name] = r.GetAdjustedRealTime();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      if (r.run_type == Run::RT_Iteration && medians_.count(name) && has_median_[name]) continue;
      medians_[name] = r.GetAdjustedRealTime();
      if (r.run_type == Run::RT_Aggregate) has_median_[name] = true;
    }
  }
  double Get(const std::string& Name) const {
    auto it = medians_.find(Name);
    return it == medians_.end() ? 0.0 : it->second;
  }
  // The fastest repetition, where the benchmark computes it; else the median.
  double Min(const std::string& Name) const {
    auto it = mins_.find(Name);
    return it == mins_.end() ? Get(Name) : it->second;
  }

 private:
  std::map<std::string, double> medians_, mins_;
  std::map<std::string, bool> has_median_;
};

std::string Cell(double V, const char* Format = "%.3f") {
  if (V <= 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, Format, V);
  return buf;
}
std::string Ratio(double A, double B) { return A > 0 && B > 0 ? Cell(A / B, "%.2f") : "-"; }
const char* Met(bool Measured, bool Yes) { return !Measured ? "not measured" : Yes ? "met" : "NOT met"; }

void PrintTable(const TMedianReporter& R) {
  const TCpuIdentity cpu = DetectCpuIdentity();
  const TKernelSet fast = Fastest();
  std::printf("\nProcessor: %s (%s family %u, model %u). ms, the fastest repetition of each, one thread;\n"
              "fast = %s, the set chosen for this processor. bound = a memset of the destination's rows plus\n"
              "a read of the source's rows.\n\n",
              cpu.Brand.c_str(), cpu.Vendor.c_str(), cpu.Family, cpu.Model, KernelName(fast));
  std::printf("| client | stage |");
  for (TKernelSet set : MeasuredSets()) std::printf(" %s |", KernelName(set));
  std::printf(" opencv | bound | scalar / fast | opencv / fast | fast / bound |\n|---|---|");
  for (size_t i = 0; i < MeasuredSets().size(); ++i) std::printf("---:|");
  std::printf("---:|---:|---:|---:|---:|\n");
  for (const TSize& s : kSizes)
    for (const char* stage : kStages) {
      const auto get = [&](const std::string& Kind) { return R.Min(Name(stage, s.Name, Kind)); };
      std::printf("| %s | %s |", s.Name, stage);
      for (TKernelSet set : MeasuredSets()) std::printf(" %s |", Cell(get(KernelName(set))).c_str());
      const double fa = get(KernelName(fast)), cv = get("opencv"), bound = get("bound");
      std::printf(" %s | %s | %s | %s | %s |\n", Cell(cv).c_str(), Cell(bound).c_str(),
                  Ratio(get("scalar"), fa).c_str(), Ratio(cv, fa).c_str(), Ratio(fa, bound).c_str());
    }

  // Where a wider set is no faster than a narrower one, the table says so.
  std::printf("\nWider sets that are no faster here:");
  bool any = false;
  const std::vector<TKernelSet> sets = MeasuredSets();
  for (const TSize& s : kSizes)
    for (const char* stage : kStages)
      for (size_t i = 2; i < sets.size(); ++i) {
        const double wide = R.Min(Name(stage, s.Name, KernelName(sets[i])));
        const double narrow = R.Min(Name(stage, s.Name, KernelName(sets[i - 1])));
        if (wide > 0 && narrow > 0 && wide >= narrow) {
          std::printf("\n  %s %s: %s %.3f ms, %s %.3f ms", s.Name, stage, KernelName(sets[i]), wide,
                      KernelName(sets[i - 1]), narrow);
          any = true;
        }
      }
  std::printf("%s\n", any ? "" : " none");

  std::printf("\nBlur, ns per pixel (fastest repetition) at work-image widths whose rows lie a multiple of 4 KB\n"
              "(and of 4 KB and 8 bytes) apart, %d rows:\n",
              kBlurWidthRows);
  std::printf("| width | ns/pixel | width - 16 | width + 16 | slower than the faster neighbour |\n");
  std::printf("|---:|---:|---:|---:|---:|\n");
  double worst_blur = 0;
  bool blur_measured = false;
  for (int w : kBlurWidths) {
    const auto per_pixel = [&](int Width) {
      return R.Min(Name("blurwidth", std::to_string(Width), "fast")) * 1e6 / (double(Width) * kBlurWidthRows);
    };
    const double at = per_pixel(w), below = per_pixel(w - 16), above = per_pixel(w + 16);
    const double slower = below > 0 && above > 0 ? at / std::min(below, above) - 1 : 0;
    if (w % 1024 == 0) {
      worst_blur = std::max(worst_blur, slower);
      blur_measured = blur_measured || (below > 0 && above > 0 && at > 0);
    }
    std::printf("| %d | %.3f | %.3f | %.3f | %+.1f %% |\n", w, at, below, above, 100 * slower);
  }

  std::printf("\nTargets:\n");
  const auto ratio = [&](const char* Stage, const char* Size, const char* Over, const char* Under) {
    const double a = R.Min(Name(Stage, Size, Over)), b = R.Min(Name(Stage, Size, Under));
    return a > 0 && b > 0 ? a / b : 0.0;
  };
  const char* f = KernelName(fast);
  for (const char* stage : {"enlarge", "shrink"}) {
    double worst = 0;
    for (const TSize& s : kSizes) worst = std::max(worst, ratio(stage, s.Name, f, "bound"));
    std::printf("  %s within 1.6x its bound at every size: worst %.2fx: %s\n", stage, worst, Met(worst > 0, worst <= 1.6));
  }
  double slowest_shrink = 1e9;
  for (const TSize& s : kSizes) slowest_shrink = std::min(slowest_shrink, ratio("shrink", s.Name, "opencv", f));
  if (slowest_shrink < 1e9 && slowest_shrink > 0)
    std::printf("  shrink at least 1.5x faster than OpenCV's at every size: least %.2fx: %s\n", slowest_shrink,
                Met(true, slowest_shrink >= 1.5));
  std::printf("  blur at widths a multiple of 1024 at most 5 %% slower per pixel: worst %+.1f %%: %s\n",
              100 * worst_blur, Met(blur_measured, worst_blur <= 0.05));
  const double hd_cv = ratio("tick", "1920x1080", "opencv", f);
  std::printf("  1920x1080 tick %.3f ms, %.2fx OpenCV (4.5x asked of family 25, 6x of family 26; this is %s family %u)\n",
              R.Min(Name("tick", "1920x1080", f)), hd_cv, cpu.Vendor.c_str(), cpu.Family);
  std::printf("  default-window tick %.3f ms (0.4 ms asked of family 25)\n", R.Min(Name("tick", "default", f)));
  std::printf("  3840x2160 tick %.3f ms\n", R.Min(Name("tick", "3840x2160", f)));
  std::printf("  1920x1080 fill %.2fx its memset (1.5x asked)\n", ratio("fill", "1920x1080", f, "bound"));
  // The fused tick (fill included), on the fastest set; every set is held exact before it is timed.
  const struct {
    const char* Size;
    double Asked;
  } fused_targets[] = {{"default", 0.45}, {"1920x1080", 6.5}, {"3840x2160", 30}};
  for (const auto& t : fused_targets) {
    const double got = R.Min(Name("fused", t.Size, f));
    std::printf("  %s fused tick at most %.2f ms: %.3f ms, %s of the separate tick: %s\n", t.Size, t.Asked, got,
                Ratio(got, R.Min(Name("tick", t.Size, f))).c_str(), Met(got > 0, got <= t.Asked));
  }
}

}  // namespace
}  // namespace halvik

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Every call computes: this measures the filters' work, not the results kept between ticks
  // (scripts/desktop-bench.sh measures those as the program runs).
  halvik::SetKeptResults(false);
  halvik::Register();
  halvik::TMedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  halvik::PrintTable(reporter);
  benchmark::Shutdown();
  return 0;
}
