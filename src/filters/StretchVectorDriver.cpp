#include "filters/StretchVectorDriver.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "filters/CpuFeatures.h"
#include "filters/ScalarFilters.h"

namespace halvik {
namespace {

// Destinations larger than this are written with streaming stores: one that half the
// last-level cache could hold is better read back from the cache by the filter that follows (the
// tick's blur), one much larger only pushes what the cache holds out. At least 16 MB; at most
// 64 MB, since a virtual machine's processor may give its host's whole cache (480 MB on an Intel
// Xeon guest, where a 133 MB work image written through the cache took twice as long).
size_t DefaultStreamBytes() {
  static const size_t bytes = size_t(std::clamp<uint64_t>(DetectLastLevelCacheBytes() / 2, 16 << 20, 64 << 20));
  return bytes;
}
std::atomic<size_t> g_stream_bytes{0};

// Row steps of one and a half source rows (16.16) or more leave few mixes that two destination
// rows share: each row is then mixed and blended in one pass, without keeping the mixes.
constexpr uint32_t kOnePassRowStep = 0x18000;

// The column table of columns Left to Left + Count - 1 of Plan for Kernels. The last few are
// kept: the tick's two stretches, and the windows a change is redone in, ask for the same ones
// tick after tick.
std::shared_ptr<const TStretchColumnStore> ColumnsOf(const TStretchPlan& Plan, int32_t Left, int32_t Count,
                                                     const TKernelTable& Kernels) {
  struct TEntry {
    TStretchPlan Plan;
    int32_t Left = -1, Count = 0;
    const TKernelTable* Kernels = nullptr;
    std::shared_ptr<const TStretchColumnStore> Store;
  };
  constexpr size_t kKept = 4;
  thread_local TEntry entries[kKept];
  thread_local size_t next = 0;
  for (TEntry& e : entries)
    if (e.Kernels == &Kernels && e.Left == Left && e.Count == Count && e.Plan == Plan) return e.Store;
  TEntry& e = entries[next];
  next = (next + 1) % kKept;
  e.Plan = Plan, e.Left = Left, e.Count = Count, e.Kernels = &Kernels;
  auto made = std::make_shared<TStretchColumnStore>();
  TStretchColumnStore& store = *made;
  store.Left.resize(static_cast<size_t>(Count));
  store.Right.resize(static_cast<size_t>(Count));
  store.Weight.resize(static_cast<size_t>(Count));
  for (int32_t i = 0; i < Count; ++i) {
    const TColumnSample c = Plan.Column(Left + i);
    store.Left[size_t(i)] = c.Left;
    store.Right[size_t(i)] = c.Right;
    store.Weight[size_t(i)] = c.WX;
  }
  store.PlanBlocks(Plan.SourceWidth, Kernels);
  e.Store = std::move(made);
  return e.Store;
}

}  // namespace

void TStretchColumnStore::PlanBlocks(int32_t SourceWidth, const TKernelTable& Kernels) {
  const int32_t count = static_cast<int32_t>(Left.size());
  source_width_ = SourceWidth;
  block_pixels_ = Kernels.BlockPixels;
  blocks_ = (count + block_pixels_ - 1) / block_pixels_;
  const size_t padded = size_t(blocks_) * size_t(block_pixels_);
  const size_t block_bytes = 4 * size_t(block_pixels_);
  first_.resize(padded);
  second_.resize(padded);
  weight_.resize(padded);
  pairs_.resize(2 * block_bytes * size_t(blocks_));
  base_.assign(size_t(blocks_), -1);
  // The padding repeats the last column, so that whole blocks read only pixels of the row.
  for (size_t i = 0; i < padded; ++i) {
    const size_t c = std::min(i, size_t(count) - 1);
    // The lighter pixel of the pair goes first.
    const bool swap = Weight[c] < 128;
    const uint32_t wf = swap ? Weight[c] : 255 - Weight[c];
    first_[i] = swap ? Right[c] : Left[c];
    second_[i] = swap ? Left[c] : Right[c];
    weight_[i] = wf * 0x00010001u;
    // Pixels 0, 1 of each four go to the first vector of the block, 2, 3 to the second.
    const size_t j = i % size_t(block_pixels_), lane = j / 4, k = j % 4;
    uint8_t* pair = pairs_.data() + 2 * block_bytes * (i / size_t(block_pixels_)) + (k / 2) * block_bytes + lane * 16 +
                    (k % 2) * 8;
    for (int n = 0; n < 4; ++n) {
      pair[2 * n] = static_cast<uint8_t>(wf);
      pair[2 * n + 1] = static_cast<uint8_t>(255 - wf);
    }
  }
  PlanSegments(Kernels.Patterns);
  // Blocks whose pairs lie close together (every enlargement, and shrinks to one half) are
  // read by permutes; the base moves left at the row's end so that both loads stay inside it.
  const int32_t block = block_pixels_, span = Kernels.BlockSpan;
  if (span <= 0 || SourceWidth < span) return;
  for (int32_t b = 0; b < blocks_; ++b) {
    const size_t from = size_t(b) * size_t(block), to = from + size_t(block);
    int32_t lo = first_[from], hi = first_[from];
    for (size_t i = from; i < to; ++i) {
      lo = std::min({lo, first_[i], second_[i]});
      hi = std::max({hi, first_[i], second_[i]});
    }
    const int32_t start = std::min(lo, SourceWidth - span);
    if (hi - start >= span) continue;
    base_[size_t(b)] = start;
    for (size_t i = from; i < to; ++i) {
      first_[i] -= start;
      second_[i] -= start;
    }
  }
}

bool TStretchColumnStore::Follows(uint32_t Pattern, int32_t B, int32_t& Base) const {
  const size_t count = Left.size(), from = size_t(B) * size_t(block_pixels_);
  if (from + size_t(block_pixels_) > count) return false;
  Base = Left[from];
  // The pixels that one block's loads take: a whole vector for an enlargement (of which it
  // uses half and two more), two for a shrink.
  const int32_t reach = Pattern == kPatternDouble ? block_pixels_ : 2 * block_pixels_;
  if (Base < 0 || int64_t(Base) + reach > source_width_) return false;
  for (int32_t j = 0; j < block_pixels_; ++j) {
    const size_t i = from + size_t(j);
    const int32_t left = Pattern == kPatternDouble ? Base + j / 2 + j % 2 : Base + 2 * j;
    const bool left_light = Pattern == kPatternHalve || j % 2 == 0;
    // The light pixel weighs at most 127: the right one's weight WX is at least 128 when the
    // left one is light.
    if (Left[i] != left || Right[i] != left + 1 || (Weight[i] >= 128) != left_light) return false;
  }
  return true;
}

int32_t TStretchColumnStore::RegularBlocks() const {
  int32_t n = 0;
  for (const TStretchSegment& s : segments_)
    if (s.Source >= 0) n += s.Blocks;
  return n;
}

void TStretchColumnStore::PlanSegments(uint32_t Patterns) {
  segments_.clear();
  pattern_ = kPatternNone;
  // The pattern that most blocks follow, and where each of them starts (-1: it does not).
  std::vector<int32_t> base, found(static_cast<size_t>(blocks_));
  int32_t most = 0;
  for (uint32_t p : {kPatternDouble, kPatternHalve}) {
    if ((Patterns & p) == 0) continue;
    int32_t n = 0;
    for (int32_t b = 0; b < blocks_; ++b) {
      int32_t at;
      found[size_t(b)] = Follows(p, b, at) ? at : -1;
      n += found[size_t(b)] >= 0;
    }
    if (n > most) most = n, pattern_ = p, base.swap(found), found.resize(size_t(blocks_));
  }
  if (pattern_ == kPatternNone) return;

  const size_t block_bytes = 4 * size_t(block_pixels_), half = size_t(block_pixels_) / 2;
  // The weights of each block in the pattern's layout: an enlargement's as the table's blocks
  // have them, a shrink's pixel by pixel in order.
  const uint8_t* weights = pairs_.data();
  if (pattern_ == kPatternHalve) {
    halve_pairs_.resize(2 * block_bytes * size_t(blocks_));
    for (size_t i = 0; i < size_t(blocks_) * size_t(block_pixels_); ++i) {
      const uint32_t wf = weight_[i] & 0xFF;
      const size_t j = i % size_t(block_pixels_);
      uint8_t* pair = halve_pairs_.data() + 2 * block_bytes * (i / size_t(block_pixels_)) + (j / half) * block_bytes +
                      (j % half) * 8;
      for (int n = 0; n < 4; ++n) {
        pair[2 * n] = static_cast<uint8_t>(wf);
        pair[2 * n + 1] = static_cast<uint8_t>(255 - wf);
      }
    }
    weights = halve_pairs_.data();
  }
  const int32_t step = pattern_ == kPatternDouble ? block_pixels_ / 2 : 2 * block_pixels_;
  const auto block_weights = [&](int32_t B) { return weights + 2 * block_bytes * size_t(B); };
  // Runs of blocks that follow the pattern one step apart with the same weights, and runs of
  // blocks that do not.
  for (int32_t b = 0; b < blocks_;) {
    TStretchSegment s;
    s.FirstBlock = b;
    s.Source = base[size_t(b)];
    if (s.Source < 0) {
      while (b < blocks_ && base[size_t(b)] < 0) ++b;
    } else {
      s.Weights = block_weights(b);
      for (++b; b < blocks_ && base[size_t(b)] == s.Source + step * (b - s.FirstBlock) &&
                std::equal(s.Weights, s.Weights + 2 * block_bytes, block_weights(b));
           ++b) {
      }
    }
    s.Blocks = b - s.FirstBlock;
    segments_.push_back(s);
  }
}

TStretchColumnTable TStretchColumnStore::Table() const {
  TStretchColumnTable t{first_.data(), second_.data(), weight_.data(), pairs_.data(), base_.data(), blocks_, source_width_};
  t.Pattern = pattern_;
  t.Segments = segments_.data();
  t.SegmentCount = static_cast<int32_t>(segments_.size());
  return t;
}

size_t StretchStreamBytes() {
  const size_t set = g_stream_bytes.load(std::memory_order_relaxed);
  return set != 0 ? set : DefaultStreamBytes();
}

void SetStretchStreamBytes(size_t Bytes) { g_stream_bytes.store(Bytes, std::memory_order_relaxed); }

// The horizontal mixes of the last two source rows asked for, so that a source row is mixed
// once while it serves as row A and then as row B, whichever way the rows are walked.
class TRowStretcher::TMixed {
 public:
  TMixed(const TStretchPlan& Plan, const TSourceRows& Source, const TStretchColumnTable& Columns,
             const TKernelTable& Kernels)
      : plan_(Plan), source_(Source), columns_(Columns), kernels_(Kernels) {
    for (auto& b : buffers_) b.resize(4 * size_t(Columns.Blocks) * size_t(kernels_.BlockPixels));
  }
  // The mixes of the source rows of Rows.
  void Get(const TRowSample& Rows, const uint8_t*& A, const uint8_t*& B) {
    A = Fetch(Rows.A, Rows.B);
    B = Fetch(Rows.B, Rows.A);
  }

 private:
  // The mix of Row, mixed into the slot that does not hold Keep when it is not at hand.
  const uint8_t* Fetch(int32_t Row, int32_t Keep) {
    for (int i = 0; i < 2; ++i)
      if (keys_[i] == Row) return buffers_[i].data();
    const int slot = keys_[0] == Keep ? 1 : 0;
    TStretchRowJob job;
    job.Columns = &columns_;
    job.RowA = source_.Row(Row);
    // The rows are walked downwards: the next one is asked for while this one is mixed.
    job.AheadA = source_.Row(plan_.ClampRow(int64_t(Row) + 1));
    job.Out = buffers_[slot].data();
    kernels_.StretchColumns(job);
    keys_[slot] = Row;
    return buffers_[slot].data();
  }

  const TStretchPlan& plan_;
  const TSourceRows& source_;
  const TStretchColumnTable& columns_;
  const TKernelTable& kernels_;
  std::vector<uint8_t> buffers_[2];
  int32_t keys_[2] = {-1, -1};
};

TRowStretcher::TRowStretcher(const TStretchPlan& Plan, const TSourceRows& Source, const TKernelTable* Kernels,
                             bool Stream, int32_t FirstColumn, int32_t EndColumn)
    : plan_(Plan), source_(Source), kernels_(Kernels), stream_(Stream) {
  left_ = std::max(FirstColumn, 0);
  count_ = std::min(EndColumn, Plan.DstWidth) - left_;
  if (kernels_ == nullptr || count_ <= 0) return;
  store_ = ColumnsOf(plan_, left_, count_, *kernels_);
  columns_ = store_->Table();
  if (static_cast<uint32_t>(plan_.YStep) < kOnePassRowStep) mixed_ = std::make_unique<TMixed>(plan_, source_, columns_, *kernels_);
}

TRowStretcher::~TRowStretcher() = default;

void TRowStretcher::Write(const TDestRows& Dest, int32_t First, int32_t End) {
  const int32_t first = std::max(First, 0), end = std::min(End, plan_.DstHeight);
  if (first >= end || count_ <= 0) return;
  if (kernels_ == nullptr) return StretchRowsScalar(plan_, source_, Dest, first, end, left_, left_ + count_);
  const TKernelTable& kernels = *kernels_;
  const size_t bytes = 4 * size_t(count_);
  const auto dest_row = [&](int32_t Row) {
    return Dest.Row(plan_.DstTop + Row) + 4 * (size_t(plan_.DstLeft) + size_t(left_));
  };

  if (!mixed_) {
    // A row whose weight is 0 has no effect on the blend: the other row stands in for it, so
    // that it is not read at all (the shrink's first 128 rows use only every other source row).
    const auto needed = [&](int32_t R) {
      TRowSample rows = plan_.Row(R);
      if (rows.WY == 0) rows.B = rows.A;
      if (rows.WY == 255) rows.A = rows.B;
      return rows;
    };
    for (int32_t r = first; r < end; ++r) {
      const TRowSample rows = needed(r), next = needed(std::min(r + 1, end - 1));
      TStretchRowJob job;
      job.Columns = &columns_;
      job.RowA = source_.Row(rows.A);
      job.AheadA = source_.Row(next.A);
      job.RowB = source_.Row(rows.B);
      job.AheadB = source_.Row(next.B);
      job.WY = rows.WY;
      job.Pixels = count_;
      job.Stream = stream_;
      job.Out = dest_row(r);
      kernels.StretchColumns(job);
    }
  } else {
    for (int32_t r = first; r < end; ++r) {
      const uint8_t *a, *b;
      const TRowSample rows = plan_.Row(r);
      mixed_->Get(rows, a, b);
      // Destination rows that blend the same two source rows (an enlargement by two has them in
      // pairs) are written together.
      if (r + 1 < end) {
        const TRowSample next = plan_.Row(r + 1);
        if (next.A == rows.A && next.B == rows.B) {
          kernels.StretchBlendPair(a, b, rows.WY, next.WY, bytes, dest_row(r), dest_row(r + 1), stream_);
          ++r;
          continue;
        }
      }
      kernels.StretchBlend(a, b, rows.WY, bytes, dest_row(r), stream_);
    }
  }
  // Orders the streaming stores before whatever the caller does next.
  if (stream_) std::atomic_thread_fence(std::memory_order_seq_cst);
}

void StretchWithKernels(const TStretchPlan& Plan, const TSourceRows& Source, const TDestRows& Dest,
                        const TKernelTable& Kernels, int32_t FirstRow, int32_t EndRow, int32_t FirstColumn,
                        int32_t EndColumn) {
  const int32_t first = std::max(FirstRow, 0), end = std::min(EndRow, Plan.DstHeight);
  const int32_t left = std::max(FirstColumn, 0), count = std::min(EndColumn, Plan.DstWidth) - left;
  if (first >= end || count <= 0) return;
  const bool stream = 4 * size_t(count) * size_t(end - first) > StretchStreamBytes();
  TRowStretcher(Plan, Source, &Kernels, stream, FirstColumn, EndColumn).Write(Dest, first, end);
}

void StretchRows(const TStretchPlan& Plan, const TSourceRows& Source, const TDestRows& Dest,
                 const TKernelTable* Kernels, int32_t FirstRow, int32_t EndRow, int32_t FirstColumn, int32_t EndColumn) {
  if (Kernels != nullptr) return StretchWithKernels(Plan, Source, Dest, *Kernels, FirstRow, EndRow, FirstColumn, EndColumn);
  StretchRowsScalar(Plan, Source, Dest, FirstRow, EndRow, FirstColumn, EndColumn);
}

}  // namespace halvik
