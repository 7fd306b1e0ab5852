#include "platform/shared/StageClock.h"

#ifdef HALVIK_PROFILE
#include <sys/resource.h>

#include <time.h>

#include <cstdio>

namespace halvik {
namespace {

// The thread's processor time, not the wall clock: a stage waiting for the X server or taken
// off the processor costs the desktop nothing here.
long long NowNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// The totals, printed when the process ends: per tick (a tick has one screen copy) and as a
// share of the process's processor time.
struct TTotals {
  long long Ns[int(TStage::Count)] = {};
  long long Calls[int(TStage::Count)] = {};
  ~TTotals() {
    static const char* const kNames[] = {"screen copy", "fill", "enlarge", "blur", "shrink", "present", "shape"};
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const double cpu_ms = (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 +
                          (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
    const long long ticks = Calls[int(TStage::ScreenCopy)];
    std::fprintf(stderr, "halvik profile: %lld ticks, %.1f ms of processor time\n", ticks, cpu_ms);
    double staged = 0;
    for (int s = 0; s < int(TStage::Count); ++s) {
      const double ms = Ns[s] / 1e6;
      staged += ms;
      std::fprintf(stderr, "halvik profile: %-12s %9.4f ms a tick %5.1f %%\n", kNames[s], ticks ? ms / double(ticks) : 0.0,
                   cpu_ms > 0 ? 100 * ms / cpu_ms : 0.0);
    }
    const double rest = cpu_ms - staged;
    std::fprintf(stderr, "halvik profile: %-12s %9.4f ms a tick %5.1f %%\n", "other", ticks ? rest / double(ticks) : 0.0,
                 cpu_ms > 0 ? 100 * rest / cpu_ms : 0.0);
  }
};

TTotals& Totals() {
  static TTotals totals;
  return totals;
}

}  // namespace

TStageClock::TStageClock(TStage Stage) : stage_(Stage), start_ns_(NowNs()) { Totals(); }

TStageClock::~TStageClock() {
  Totals().Ns[int(stage_)] += NowNs() - start_ns_;
  ++Totals().Calls[int(stage_)];
}

}  // namespace halvik
#endif
