// Where a frame tick's time goes, in a profiling build (cmake -DHALVIK_PROFILE=ON): each stage
// adds the time it took to its total, and the program prints the totals on stderr when it
// ends. In other builds HALVIK_STAGE is nothing at all.
#pragma once

namespace halvik {

enum class TStage { ScreenCopy, Fill, Enlarge, Blur, Shrink, Present, Shape, Count };

#ifdef HALVIK_PROFILE
// Adds the time from its construction to its destruction to the stage's total.
class TStageClock {
 public:
  explicit TStageClock(TStage Stage);
  ~TStageClock();
  TStageClock(const TStageClock&) = delete;
  TStageClock& operator=(const TStageClock&) = delete;

 private:
  TStage stage_;
  long long start_ns_;
};
#define HALVIK_STAGE(Stage) ::halvik::TStageClock halvik_stage_clock_(Stage)
#else
#define HALVIK_STAGE(Stage) ((void)0)
#endif

}  // namespace halvik
