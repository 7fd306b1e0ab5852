// The bilinear stretch's pixel passes on a vector kernel set: the plan's samples, as the scalar
// row fill takes them, with each source row mixed horizontally once and kept while the
// destination rows that use it blend it, since a row's horizontal mix does not depend on the
// destination row. When rows are seldom shared (shrinks), each destination row is mixed and
// blended in one pass.
#pragma once

#include "filters/KernelInterface.h"
#include "filters/StretchPlan.h"

#include <climits>
#include <memory>
#include <vector>

namespace halvik {

// The storage behind a TStretchColumnTable.
struct TStretchColumnStore {
  // Per column: the source pixels of its pair (Left at most Right, both inside the row) and the
  // weight WX of Right, 0 to 255.
  std::vector<int32_t> Left, Right;
  std::vector<uint32_t> Weight;
  // Builds the table of Kernels from Left, Right and Weight for a source row of SourceWidth
  // pixels. Where the columns of whole blocks lie in one of the patterns that Kernels reads
  // without the table, the table says so: the pattern that most blocks follow, if any.
  void PlanBlocks(int32_t SourceWidth, const TKernelTable& Kernels);
  TStretchColumnTable Table() const;
  // Pixels of each row that the table's StretchColumns writes: whole blocks.
  int32_t PaddedCount() const { return blocks_ * block_pixels_; }
  // The pattern the table's regular segments follow, and the blocks that follow it.
  uint32_t Pattern() const { return pattern_; }
  int32_t RegularBlocks() const;

 private:
  // Whether block B's columns lie as Pattern says, and from which source pixel.
  bool Follows(uint32_t Pattern, int32_t B, int32_t& Base) const;
  void PlanSegments(uint32_t Patterns);

  std::vector<int32_t> first_, second_, base_;
  std::vector<uint32_t> weight_;
  std::vector<uint8_t> pairs_, halve_pairs_;
  std::vector<TStretchSegment> segments_;
  uint32_t pattern_ = kPatternNone;
  int32_t blocks_ = 0, block_pixels_ = 1, source_width_ = 1;
};

// The destination size in bytes above which the rows are written with streaming stores: half
// the last-level cache, within 16 to 64 MB. Tests set another (Bytes 0: the default again), so
// that small destinations take the streaming path too.
size_t StretchStreamBytes();
void SetStretchStreamBytes(size_t Bytes);

// A stretch by Plan written a few rows at a time, as a pass that works in bands asks for them:
// the column table is made once, and the source rows last mixed for one call's rows are kept for
// the next call's. Only columns FirstColumn to EndColumn - 1 (clipped to the plan's rectangle)
// are written; the scalar passes write them when Kernels is null. Stream: the rows are written
// past the cache (each call fences its stores). Source's rows must stay as they are while it lives.
class TRowStretcher {
 public:
  TRowStretcher(const TStretchPlan& Plan, const TSourceRows& Source, const TKernelTable* Kernels, bool Stream,
                int32_t FirstColumn = 0, int32_t EndColumn = INT32_MAX);
  ~TRowStretcher();
  TRowStretcher(const TRowStretcher&) = delete;
  TRowStretcher& operator=(const TRowStretcher&) = delete;
  // Writes the plan's rows First to End - 1 (clipped to its rectangle) into Dest.
  void Write(const TDestRows& Dest, int32_t First, int32_t End);

 private:
  class TMixed;
  const TStretchPlan plan_;
  const TSourceRows source_;
  const TKernelTable* const kernels_;
  const bool stream_;
  int32_t left_ = 0, count_ = 0;
  std::shared_ptr<const TStretchColumnStore> store_;
  TStretchColumnTable columns_;
  std::unique_ptr<TMixed> mixed_;
};

// Writes the destination rectangle of Plan (from PlanStretch) with the kernels of one set, the
// same bytes as the scalar passes; only the plan's rows FirstRow to EndRow - 1 and columns
// FirstColumn to EndColumn - 1 (clipped to its rectangle) when given.
void StretchWithKernels(const TStretchPlan& Plan, const TSourceRows& Source, const TDestRows& Dest,
                        const TKernelTable& Kernels, int32_t FirstRow = 0, int32_t EndRow = INT32_MAX,
                        int32_t FirstColumn = 0, int32_t EndColumn = INT32_MAX);

// The same with Kernels, or with the scalar passes when Kernels is null.
void StretchRows(const TStretchPlan& Plan, const TSourceRows& Source, const TDestRows& Dest,
                 const TKernelTable* Kernels, int32_t FirstRow = 0, int32_t EndRow = INT32_MAX, int32_t FirstColumn = 0,
                 int32_t EndColumn = INT32_MAX);

}  // namespace halvik
