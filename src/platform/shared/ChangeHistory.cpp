#include "platform/shared/ChangeHistory.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace halvik {

TChangeHistory::TChangeHistory() : image_(NewImageNumber()) {}

void TChangeHistory::Changed(const TRect& Area) {
  ++version_;
  log_.emplace_back(version_, Area);
  Trim();
}

void TChangeHistory::Changed(const std::vector<TRect>& Areas) {
  ++version_;
  if (Areas.size() > kMaxAreas) {
    TRect all = Areas.front();
    for (const TRect& a : Areas) all = Union(all, a);
    log_.emplace_back(version_, all);
  } else {
    for (const TRect& a : Areas) log_.emplace_back(version_, a);
  }
  Trim();
}

void TChangeHistory::Narrow(const TRect& Within, const std::vector<TRect>& Differ) {
  // The current version's areas are the last in the log.
  std::vector<TRect> now;
  while (!log_.empty() && log_.back().first == version_) {
    now.push_back(log_.back().second);
    log_.pop_back();
  }
  for (const TRect& a : now) {
    std::vector<TRect> rest{a};
    Subtract(rest, Within);
    for (const TRect& r : rest) log_.emplace_back(version_, r);
    for (const TRect& d : Differ)
      if (const TRect i = Intersect(a, d); !IsEmpty(i)) log_.emplace_back(version_, i);
  }
}

void TChangeHistory::Trim() {
  while (!log_.empty() && log_.front().first + kKeptVersions <= version_) {
    known_from_ = log_.front().first;
    log_.pop_front();
  }
}

void TChangeHistory::ChangedAll() {
  ++version_;
  log_.clear();
  known_from_ = version_;
}

bool TChangeHistory::ChangesSince(uint64_t Since, std::vector<TRect>& Out) const {
  if (Since == 0 || Since > version_ || Since < known_from_) return false;
  for (const auto& [version, area] : log_)
    if (version > Since) Out.push_back(area);
  return true;
}

void CopyImageInto(TPixelStore& Store, int Width, int Height, const uint32_t* Pixels, ptrdiff_t Stride,
                   const std::shared_ptr<const TChangeHistory>& History, bool Plain) {
  const TContentMark before = Store.Discard();
  uint8_t* bits = Store.Bits();
  TakeImageArea(TRect{0, 0, Width, Height}, bits, Store.Stride(), Pixels, Stride, *History,
                Plain ? TContentMark{} : before, nullptr);
  Store.SetMark(TContentMark{History->Image(), History->Version()}, History);
}

void TakeImageArea(const TRect& Area, uint8_t* Bits, ptrdiff_t BitsStride, const uint32_t* Pixels, ptrdiff_t Stride,
                   const TChangeHistory& History, const TContentMark& Before, const std::vector<TRect>* Within,
                   const std::vector<TRect>* Done) {
  std::vector<TRect> changes, copy;
  if (Before.Image == History.Image() && History.ChangesSince(Before.Version, changes)) {
    // What the store did not hold is copied whole; what it held, where it changed.
    copy.push_back(Area);
    if (Within) {
      for (const TRect& w : *Within) Subtract(copy, w);
      for (const TRect& w : *Within)
        for (const TRect& c : changes) copy.push_back(Intersect(Intersect(Area, w), c));
    } else {
      copy.clear();
      for (const TRect& c : changes) copy.push_back(Intersect(Area, c));
    }
  } else {
    copy.push_back(Area);
  }
  if (Done)
    for (const TRect& d : *Done) Subtract(copy, d);
  for (const TRect& r : copy) {
    if (IsEmpty(r)) continue;
    for (int y = r.Top; y < r.Bottom; ++y)
      std::memcpy(Bits + BitsStride * y + ptrdiff_t(r.Left) * 4,
                  reinterpret_cast<const uint8_t*>(Pixels) + Stride * y + ptrdiff_t(r.Left) * 4, size_t(r.Width()) * 4);
  }
}

void TComparedImage::Taken(const TRect& Area, const uint8_t* Pixels, ptrdiff_t Stride, int Width, int Height) {
  if (Width != width_ || Height != height_) {
    // Another size: nothing taken before is known any more.
    width_ = Width, height_ = Height;
    kept_.assign(size_t(Width) * size_t(Height), 0);
    known_.clear();
    history_->ChangedAll();
  }
  std::vector<TRect> unknown{Intersect(Area, TRect{0, 0, width_, height_})};
  if (IsEmpty(unknown[0])) return;
  // Areas taken at ever new places cut what is known ever finer: past a few hundred pieces it
  // is forgotten, and the next takes count as changes whole.
  constexpr size_t kMaxKnown = 256;
  if (known_.size() > kMaxKnown) known_.clear();
  // What one take finds changed is one version.
  std::vector<TRect> changes;
  for (const TRect& k : known_) {
    const TRect both = Intersect(Area, k);
    if (!IsEmpty(both))
      CopyComparing(both, Pixels + Stride * both.Top + ptrdiff_t(both.Left) * 4, Stride,
                    reinterpret_cast<uint8_t*>(&kept_[size_t(both.Top) * size_t(width_) + size_t(both.Left)]),
                    ptrdiff_t(width_) * 4, changes);
    Subtract(unknown, k);
  }
  for (const TRect& u : unknown) {
    changes.push_back(u);
    for (int y = u.Top; y < u.Bottom; ++y)
      std::memcpy(&kept_[size_t(y) * size_t(width_) + size_t(u.Left)], Pixels + Stride * y + ptrdiff_t(u.Left) * 4,
                  size_t(u.Width()) * 4);
  }
  known_.insert(known_.end(), unknown.begin(), unknown.end());
  if (!changes.empty()) history_->Changed(changes);
}

void CopyMasked(const TRect& Area, const uint8_t* Now, ptrdiff_t NowStride, uint8_t* Was, ptrdiff_t WasStride,
                uint32_t Significant, uint8_t* Also, ptrdiff_t AlsoStride) {
  const int width = Area.Width();
  for (int y = 0; y < Area.Height(); ++y) {
    const auto* now = reinterpret_cast<const uint32_t*>(Now + NowStride * y);
    auto* was = reinterpret_cast<uint32_t*>(Was + WasStride * y);
    auto* also = Also ? reinterpret_cast<uint32_t*>(Also + AlsoStride * y) : nullptr;
    if (also) {
      for (int x = 0; x < width; ++x) was[x] = also[x] = now[x] & Significant;
    } else if (Significant == 0xFFFFFFFF) {
      std::memcpy(was, now, size_t(width) * 4);
    } else {
      for (int x = 0; x < width; ++x) was[x] = now[x] & Significant;
    }
  }
}

void CopyComparing(const TRect& Area, const uint8_t* Now, ptrdiff_t NowStride, uint8_t* Was, ptrdiff_t WasStride,
                   std::vector<TRect>& Changes, uint32_t Significant) {
  const int width = Area.Width();
  const bool all = Significant == 0xFFFFFFFF;
  const uint64_t pair = uint64_t(Significant) << 32 | Significant;
  // Whether a row is as it was: most are, and the library's compare tells that fastest; with
  // bits to pass over, sixteen pixels are tried at a time.
  const auto same_row = [&](const uint32_t* A, const uint32_t* B) {
    if (all) return std::memcmp(A, B, size_t(width) * 4) == 0;
    int x = 0;
#ifdef __SSE2__
    const __m128i mask = _mm_set1_epi32(int(Significant));
    for (; x + 16 <= width; x += 16) {
      const auto load = [](const uint32_t* P) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P)); };
      const __m128i d = _mm_or_si128(
          _mm_or_si128(_mm_xor_si128(load(A + x), load(B + x)), _mm_xor_si128(load(A + x + 4), load(B + x + 4))),
          _mm_or_si128(_mm_xor_si128(load(A + x + 8), load(B + x + 8)),
                       _mm_xor_si128(load(A + x + 12), load(B + x + 12))));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(d, mask), _mm_setzero_si128())) != 0xFFFF) return false;
    }
#endif
    for (; x + 8 <= width; x += 8) {
      uint64_t a[4], b[4];
      std::memcpy(a, A + x, 32), std::memcpy(b, B + x, 32);
      if (((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3])) & pair) return false;
    }
    for (; x < width; ++x)
      if ((A[x] ^ B[x]) & Significant) return false;
    return true;
  };
  TRect run{};  // the changes of the rows in a row so far
  bool open = false;
  for (int y = Area.Top; y < Area.Bottom; ++y) {
    const auto* now = reinterpret_cast<const uint32_t*>(Now + NowStride * (y - Area.Top));
    auto* was = reinterpret_cast<uint32_t*>(Was + WasStride * (y - Area.Top));
    if (same_row(now, was)) {
      if (open) Changes.push_back(run);
      open = false;
      continue;
    }
    int left = 0;
    while (((now[left] ^ was[left]) & Significant) == 0) ++left;
    int right = width;
    while (((now[right - 1] ^ was[right - 1]) & Significant) == 0) --right;
    if (all)
      std::memcpy(was + left, now + left, size_t(right - left) * 4);
    else
      for (int x = left; x < right; ++x) was[x] = now[x] & Significant;
    const TRect here{Area.Left + left, y, Area.Left + right, y + 1};
    run = open ? Union(run, here) : here;
    open = true;
  }
  if (open) Changes.push_back(run);
}

}  // namespace halvik
