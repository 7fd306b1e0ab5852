#include "platform/x11/ScreenCopy.h"

#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/core/Exceptions.h"
#include "platform/x11/FullComposition.h"
#include "platform/x11/KeptComposition.h"
#include "platform/x11/RootBackground.h"
#include "platform/x11/XErrors.h"
#include "platform/x11/XImageBuffer.h"
#include "platform/shared/MemoryPixelStore.h"

namespace halvik::x11 {
namespace {

bool HasComposite(Display* Dpy) {
  int event, error, major = 0, minor = 0;
  if (!XCompositeQueryExtension(Dpy, &event, &error)) return false;
  XCompositeQueryVersion(Dpy, &major, &minor);
  return major > 0 || minor >= 2;  // NameWindowPixmap came with 0.2
}

bool HasRenderAndFixes(Display* Dpy) {
  int event, error, major = 0, minor = 0;
  if (!XRenderQueryExtension(Dpy, &event, &error)) return false;
  if (!XFixesQueryExtension(Dpy, &event, &error)) return false;
  XFixesQueryVersion(Dpy, &major, &minor);
  return major >= 2;  // regions came with 2.0
}

bool HasDamage(Display* Dpy) {
  int event, error, major = 0, minor = 0;
  if (!XDamageQueryExtension(Dpy, &event, &error)) return false;
  XDamageQueryVersion(Dpy, &major, &minor);
  return major >= 1;  // subtracting into a region came with 1.0
}

}  // namespace

TScreenCopy::TScreenCopy(const std::string& DisplayName, TOwnWindows Own, bool Full) {
  dpy_ = XOpenDisplay(DisplayName.c_str());
  if (!dpy_) throw EOutOfResources("Cannot open a second connection to the X display \"" + DisplayName + "\"");
  // Windows vanish between any two requests of a copy: its errors are expected, never shown.
  SetQuiet(dpy_, true);
  const int screen = DefaultScreen(dpy_);
  root_ = RootWindow(dpy_, screen);
  width_ = DisplayWidth(dpy_, screen);
  height_ = DisplayHeight(dpy_, screen);
  depth_ = DefaultDepth(dpy_, screen);
  visual_ = DefaultVisual(dpy_, screen);
  XRenderPictFormat* format = nullptr;
  if (HasComposite(dpy_) && HasRenderAndFixes(dpy_)) format = XRenderFindVisualFormat(dpy_, visual_);
  if (!format) {
    std::fprintf(stderr,
                 "halvik: the X server lacks Composite, RENDER or XFixes; the screen copy reads the screen as "
                 "shown, this program's window included, so its picture feeds back on itself\n");
    return;
  }
  if (!Full && !HasDamage(dpy_)) {
    std::fprintf(stderr, "halvik: the X server lacks DAMAGE; the screen is composed whole on every tick\n");
    Full = true;
  }
  XCompositeRedirectSubwindows(dpy_, root_, CompositeRedirectAutomatic);
  canvas_ = XCreatePixmap(dpy_, root_, unsigned(width_), unsigned(height_), unsigned(depth_));
  canvas_picture_ = XRenderCreatePicture(dpy_, canvas_, format, 0, nullptr);
  const TCanvas canvas{dpy_, root_, width_, height_, canvas_picture_};
  background_ = std::make_unique<TRootBackground>(dpy_, width_, height_, Own.ProgramClass);
  full_ = Full;
  if (Full) composition_ = std::make_unique<TFullComposition>(canvas, *background_, std::move(Own));
  else composition_ = std::make_unique<TKeptComposition>(canvas, *background_, std::move(Own));
  shadow_.assign(size_t(width_) * size_t(height_), 0);
}

TScreenCopy::~TScreenCopy() {
  composition_.reset();
  background_.reset();
  image_.reset();
  if (canvas_picture_) XRenderFreePicture(dpy_, canvas_picture_);
  if (canvas_) XFreePixmap(dpy_, canvas_);
  if (canvas_) XCompositeUnredirectSubwindows(dpy_, root_, CompositeRedirectAutomatic);
  XCloseDisplay(dpy_);
  SetQuiet(dpy_, false);
}

void TScreenCopy::Settle() { XSync(dpy_, False); }

bool TScreenCopy::ReadShown(int X, int Y, const TPixelRect& Dst) {
  if (!image_ || image_->Width() != Dst.Width || image_->Height() != Dst.Height) {
    image_.reset();
    image_ = std::make_unique<TXImageBuffer>(dpy_, visual_, depth_, Dst.Width, Dst.Height, true);
  }
  return image_->ReadArea(root_, X, Y, Dst);
}

bool TScreenCopy::ReadBack(const XRectangle& Area, std::vector<TRect>& Differ, Drawable From, int FromX, int FromY,
                           TSink* Sink, bool Kept) {
  // Through a buffer of as many pixels as a band of whole rows: the shadow is the one
  // screen-sized copy kept here.
  constexpr int kBandRows = 128;
  if (!image_)
    image_ = std::make_unique<TXImageBuffer>(dpy_, visual_, depth_, width_, std::min(height_, kBandRows), true);
  const size_t capacity = size_t(width_) * size_t(std::min(height_, kBandRows));
  if (!image_->Native()) band_.resize(capacity);
  if (Area.width == 0) return true;
  // A large area mostly inside one whose rows nearly all changed the last two times (a video) is
  // copied without comparing; what is not compared counts as changed.
  const TRect here{Area.x, Area.y, Area.x + Area.width, Area.y + Area.height};
  const auto pixels = [](const TRect& R) { return IsEmpty(R) ? int64_t(0) : int64_t(R.Width()) * R.Height(); };
  const bool large = Kept && pixels(here) >= int64_t(width_) * height_ / 16;
  const bool busy = large && busy_runs_ >= 2 && 2 * pixels(Intersect(here, busy_)) >= pixels(here);
  const bool compare = !busy || ++busy_reads_ % 4 == 0;
  size_t rows_differing = 0;
  // A shared image takes the area's rows packed at its own width: a narrow area goes in fewer
  // requests, each a round trip. An image in ordinary memory takes them in its own rows.
  const int band_rows = image_->Shared() ? int(std::min<size_t>(capacity / Area.width, size_t(height_)))
                                         : image_->Height();
  for (int top = Area.y; top < Area.y + Area.height; top += band_rows) {
    const int rows = std::min(band_rows, Area.y + Area.height - top);
    const TRect area{Area.x, top, Area.x + Area.width, top + rows};
    auto* shadow = reinterpret_cast<uint8_t*>(&shadow_[size_t(top) * size_t(width_) + size_t(Area.x)]);
    const ptrdiff_t shadow_stride = ptrdiff_t(width_) * 4;
    const size_t first_new = Differ.size();
    // The band into the shadow, noting where it differs, then what differs into the sink while
    // the band is still in the cache.
    const auto take = [&](const uint8_t* Rows, ptrdiff_t Stride, uint32_t Significant) {
      if (compare) {
        CopyComparing(area, Rows, Stride, shadow, shadow_stride, Differ, Significant);
      } else if (Sink) {
        // Into both at once, the band read once.
        CopyMasked(area, Rows, Stride, shadow, shadow_stride, Significant,
                   Sink->Bits + Sink->Stride * area.Top + ptrdiff_t(area.Left) * 4, Sink->Stride);
        Sink->Written.push_back(area);
        Differ.push_back(area);
        rows_differing += size_t(rows);
        return;
      } else {
        CopyMasked(area, Rows, Stride, shadow, shadow_stride, Significant);
        Differ.push_back(area);
      }
      for (size_t i = first_new; i < Differ.size(); ++i) {
        const TRect& d = Differ[i];
        rows_differing += size_t(d.Height());
        if (!Sink) continue;
        const TRect in_band{d.Left - area.Left, d.Top - area.Top, d.Right - area.Left, d.Bottom - area.Top};
        CopyMasked(in_band, Rows + Stride * in_band.Top + ptrdiff_t(in_band.Left) * 4, Stride,
                   Sink->Bits + Sink->Stride * d.Top + ptrdiff_t(d.Left) * 4, Sink->Stride, Significant);
        Sink->Written.push_back(d);
      }
    };
    // Words of the screen's own format are compared where the server wrote them, their padding
    // byte passed over; others are converted first.
    if (image_->Native()) {
      const auto see = [&](const uint8_t* Rows, ptrdiff_t Stride) { take(Rows, Stride, 0xFFFFFF); };
      if (!image_->ReadAreaInPlace(From, FromX + (area.Left - Area.x), FromY + (top - Area.y), Area.width, rows, see))
        return false;
      continue;
    }
    const TPixelRect band{reinterpret_cast<uint8_t*>(band_.data()), ptrdiff_t(Area.width) * 4, Area.width, rows};
    if (!image_->ReadArea(From, FromX + (area.Left - Area.x), FromY + (top - Area.y), band)) return false;
    take(band.Bits, band.Stride, 0xFFFFFFFF);
  }
  if (large && compare) {
    const bool nearly_all = rows_differing * 10 >= size_t(Area.height) * 9;
    busy_runs_ = nearly_all ? busy_runs_ + 1 : 0;
    if (nearly_all) busy_ = here;
  }
  return true;
}

bool TScreenCopy::Update() {
  changed_.clear();
  composition_->Update(changed_);
  // What was composed again is a change only where it reads back other than it was.
  std::vector<TRect> areas;
  for (const XRectangle& r : changed_)
    if (!ReadBack(r, areas)) reread_ = true;
  if (!areas.empty()) history_->Changed(areas);
  // Areas left stale by a lazy copy are painted and read in the same pass.
  if (!stale_.empty()) Bring(TRect{0, 0, width_, height_});
  // An area that could not be read back leaves the shadow incomplete: it is read whole.
  if (reread_) {
    std::vector<TRect> differ;
    reread_ = !ReadBack(XRectangle{0, 0, static_cast<unsigned short>(width_), static_cast<unsigned short>(height_)}, differ);
    history_->ChangedAll();
  }
  return !reread_;
}

void TScreenCopy::Collect() {
  changed_.clear();
  composition_->Collect(changed_);
  // One version a collection, however many pieces its damage came in.
  std::vector<TRect> areas, fresh;
  for (const XRectangle& r : changed_) {
    const TRect area{r.x, r.y, r.x + r.width, r.y + r.height};
    areas.push_back(area);
    // Fresh is what was not stale before this collection.
    std::vector<TRect> pieces{area};
    for (const TRect& s : stale_) Subtract(pieces, s);
    fresh.insert(fresh.end(), pieces.begin(), pieces.end());
  }
  for (const TRect& area : areas) {
    Subtract(stale_, area);
    stale_.push_back(area);
  }
  if (!areas.empty()) {
    history_->Changed(areas);
    fresh_ = std::move(fresh);
    fresh_version_ = history_->Version();
  }
  // Changes scattered over what is never read would cut the list ever finer: past a few
  // hundred pieces it becomes their bounding box, which is painted afresh when read.
  constexpr size_t kMaxStale = 256;
  if (stale_.size() > kMaxStale) {
    TRect all = stale_[0];
    for (const TRect& t : stale_) all = Union(all, t);
    stale_.assign(1, all);
  }
}

void TScreenCopy::Bring(const TRect& Area, TSink* Sink) {
  std::vector<XRectangle> parts;
  for (const TRect& s : stale_) {
    const TRect p = Intersect(s, Area);
    if (!IsEmpty(p))
      parts.push_back(XRectangle{short(p.Left), short(p.Top), static_cast<unsigned short>(p.Width()),
                                 static_cast<unsigned short>(p.Height())});
  }
  if (parts.empty()) return;
  // A part that one opaque window holds is read from that window's own pixmap: the server then
  // copies it once, not into the canvas and out again.
  struct TFrom {
    Drawable Source;
    int X, Y;
  };
  std::vector<TFrom> from(parts.size(), TFrom{canvas_, 0, 0});
  std::vector<XRectangle> composed;
  for (size_t i = 0; i < parts.size(); ++i) {
    int x = 0, y = 0;
    if (const Drawable d = composition_->Straight(parts[i], x, y); d != None)
      from[i] = TFrom{d, x, y};
    else
      from[i] = TFrom{canvas_, parts[i].x, parts[i].y}, composed.push_back(parts[i]);
  }
  composition_->Compose(composed);
  Subtract(stale_, Area);
  for (size_t i = 0; i < parts.size(); ++i) {
    const XRectangle& p = parts[i];
    const TRect part{p.x, p.y, p.x + p.width, p.y + p.height};
    std::vector<TRect> differ;
    const size_t written = Sink ? Sink->Written.size() : 0;
    if (!ReadBack(p, differ, from[i].Source, from[i].X, from[i].Y, Sink, true)) {
      // Not read: painted and read again when next asked for, and taken as changed then.
      stale_.push_back(part);
      history_->Changed(part);
      if (Sink) Sink->Written.resize(written);
      continue;
    }
    if (fresh_version_ != history_->Version()) continue;
    for (const TRect& f : fresh_) {
      const TRect within = Intersect(f, part);
      if (IsEmpty(within)) continue;
      std::vector<TRect> inside;
      for (const TRect& d : differ)
        if (const TRect i = Intersect(d, within); !IsEmpty(i)) inside.push_back(i);
      history_->Narrow(within, inside);
    }
    Subtract(fresh_, part);
  }
}

const uint32_t* TScreenCopy::Behind(const TRect& Area, ptrdiff_t& Stride) {
  if (!composition_) return nullptr;
  // The full composition brings the whole shadow up to date on each copy.
  if (!full_) Bring(Area);
  Stride = ptrdiff_t(width_) * 4;
  return &shadow_[size_t(Area.Top) * size_t(width_) + size_t(Area.Left)];
}

bool TScreenCopy::Read(int X, int Y, const TPixelRect& Dst) {
  if (Dst.Width <= 0 || Dst.Height <= 0) return true;
  if (!composition_) return ReadShown(X, Y, Dst);
  if (full_) {
    if (!Update()) return false;
  } else {
    Collect();
    Bring(Bounds(X, Y, Dst.Width, Dst.Height));
  }
  for (int y = 0; y < Dst.Height; ++y)
    std::memcpy(Dst.Row(y), &shadow_[size_t(Y + y) * size_t(width_) + size_t(X)], size_t(Dst.Width) * 4);
  return true;
}

// The composed screen, taken area by area from the server when first read.
class TScreenCopy::TComposedSource : public TAreaSource {
 public:
  TComposedSource(std::weak_ptr<TScreenCopy*> Copy, const TContentMark& Mark) : copy_(std::move(Copy)), mark_(Mark) {}
  TContentMark Take(const TRect& Area, uint8_t* Bits, ptrdiff_t Stride, const TContentMark& Before,
                    const std::vector<TRect>* Within) override {
    const auto alive = copy_.lock();
    if (!alive) {
      // The copy is gone with its connection: what was not taken stays black.
      FillArea(Bits, Stride, Area, 0);
      return {};
    }
    TScreenCopy& copy = **alive;
    // What the read-back finds changed goes into the store as it is read; the rest of what
    // changed since the store's pixels were taken comes from the shadow.
    TSink sink{Bits, Stride, {}};
    copy.Bring(Area, &sink);
    TakeImageArea(Area, Bits, Stride, copy.shadow_.data(), ptrdiff_t(copy.width_) * 4, *copy.history_, Before, Within,
                  &sink.Written);
    return mark_;
  }

 private:
  std::weak_ptr<TScreenCopy*> copy_;
  TContentMark mark_;
};

// The screen as shown, read from the server area by area when first read.
class TScreenCopy::TShownSource : public TAreaSource {
 public:
  explicit TShownSource(std::weak_ptr<TScreenCopy*> Copy) : copy_(std::move(Copy)) {}
  TContentMark Take(const TRect& Area, uint8_t* Bits, ptrdiff_t Stride, const TContentMark&,
                    const std::vector<TRect>*) override {
    const TPixelRect dst{Bits + Stride * Area.Top + ptrdiff_t(Area.Left) * 4, Stride, Area.Width(), Area.Height()};
    const auto alive = copy_.lock();
    // A read that fails leaves black, as a failed copy of the whole screen does.
    if (!alive || !(*alive)->ReadShown(Area.Left, Area.Top, dst)) FillArea(Bits, Stride, Area, 0);
    return {};
  }

 private:
  std::weak_ptr<TScreenCopy*> copy_;
};

bool TScreenCopy::CopyWholeInto(TPixelStore& Store, bool Plain) {
  if (!composition_) return !Plain && Store.DeferCopy(std::make_shared<TShownSource>(alive_), TContentMark{}, nullptr);
  if (Plain || full_) {
    if (!Update()) return false;
    CopyImageInto(Store, width_, height_, shadow_.data(), ptrdiff_t(width_) * 4, history_, Plain);
    return true;
  }
  Collect();
  const TContentMark mark{history_->Image(), history_->Version()};
  if (Store.DeferCopy(std::make_shared<TComposedSource>(alive_, mark), mark, history_)) return true;
  Bring(TRect{0, 0, width_, height_});
  CopyImageInto(Store, width_, height_, shadow_.data(), ptrdiff_t(width_) * 4, history_, false);
  return true;
}

}  // namespace halvik::x11
