// The device contexts of the screen (the screen copy) and of a window's client area.
#include <X11/extensions/shape.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/shared/StageClock.h"
#include "platform/x11/ScreenCopy.h"
#include "platform/x11/X11Private.h"

namespace halvik::x11 {

// The whole screen, without the program's own windows.
class TX11Backend::TScreenDC : public TDeviceContext {
 public:
  TScreenDC(TScreenCopy& Copy, bool Plain) : copy_(Copy), plain_(Plain) {}
  int Width() const override { return copy_.Width(); }
  int Height() const override { return copy_.Height(); }
  bool ReadPixels(int SrcX, int SrcY, const TPixelRect& Dst) override {
    HALVIK_STAGE(TStage::ScreenCopy);
    return copy_.Read(SrcX, SrcY, Dst);
  }
  bool WritePixels(int, int, const TPixelRect&) override { return false; }
  bool CopyWholeInto(TDeviceContext& Dst) override {
    HALVIK_STAGE(TStage::ScreenCopy);
    TPixelStore* store = Dst.Store();
    return store != nullptr && copy_.CopyWholeInto(*store, plain_);
  }

 private:
  TScreenCopy& copy_;
  bool plain_;
};

namespace {

// Rows Top to Bottom, columns Left to Right (all inclusive) of a picture that changed.
struct TBand {
  int Top, Bottom, Left, Right;
};

// Rows of a picture this few apart go in one band: a request per band costs more than the
// unchanged rows between them.
constexpr int kBandGap = 8;

// Calls Run(From, To) for each run of the key's pixels (clear bits) in columns Left to Right - 1
// of a row of a colour key's mask; whole bytes of other pixels are passed over at once.
template <typename F>
void ForEachKeyRun(const uint8_t* Mask, int Left, int Right, F&& Run) {
  const auto key = [Mask](int X) { return ((Mask[X >> 3] >> (X & 7)) & 1) == 0; };
  for (int x = Left; x < Right;) {
    if ((x & 7) == 0 && x + 8 <= Right && Mask[x >> 3] == 0xFF) {
      x += 8;
    } else if (!key(x)) {
      ++x;
    } else {
      const int from = x;
      while (x < Right && key(x)) ++x;
      Run(from, x);
    }
  }
}

}  // namespace

// A window's client area: drawing lands in the window's picture and goes to the server.
class TX11Backend::TClientDC : public TDeviceContext {
 public:
  TClientDC(TX11Backend& Owner, TWindowId Id) : owner_(Owner), id_(Id) {}
  int Width() const override { const TWin* w = owner_.Find(id_); return w ? w->ClientW : 0; }
  int Height() const override { const TWin* w = owner_.Find(id_); return w ? w->ClientH : 0; }
  bool ReadPixels(int SrcX, int SrcY, const TPixelRect& Dst) override {
    const TWin* w = owner_.Find(id_);
    if (!w) return false;
    for (int y = 0; y < Dst.Height; ++y)
      std::copy_n(&w->Picture[size_t(SrcY + y) * size_t(w->ClientW) + size_t(SrcX)], Dst.Width, Dst.Row(y));
    return true;
  }
  bool WritePixels(int X, int Y, const TPixelRect& Src) override { return WritePixelsWithin(X, Y, Src, nullptr); }
  bool CopyWholeFrom(TDeviceContext& Src) override {
    TWin* w = owner_.Find(id_);
    TPixelStore* store = Src.Store();
    TPixelRect pixels;
    if (!w || w->Gone || store == nullptr || !Src.ReadSurface(pixels)) return false;
    // A bitmap whose mark is the one the window last took holds the picture it shows: nothing
    // is compared, and nothing sent. One that says where it changed since is compared there alone.
    const TContentMark mark = store->Mark();
    if (mark.Image != 0 && mark == w->Shown && !w->Unsent && w->Exposed.empty() && !BehindMayDiffer(*w)) {
      SendShape(*w);  // the pointer may have moved
      return true;
    }
    std::vector<TRect> changed;
    const bool known = mark.Image != 0 && store->ChangesSince(w->Shown, changed);
    if (!WritePixelsWithin(0, 0, pixels, known ? &changed : nullptr)) return false;
    w->Shown = mark;
    return true;
  }

 private:
  // Writes Src at (X, Y), where its pixels may differ from the picture only inside Within (areas
  // of Src; null: anywhere).
  bool WritePixelsWithin(int X, int Y, const TPixelRect& Src, const std::vector<TRect>* Within) {
    TWin* w = owner_.Find(id_);
    if (!w || w->Gone) return false;
    w->Shown = {};
    const bool first = w->Unsent;
    // The areas of the client area to send: first those whose pixels changed, then those the
    // server lost (exposed).
    std::vector<TRect> areas;
    size_t changed = 0;
    {
      HALVIK_STAGE(TStage::Present);
      MakeImage(*w);
      if (w->Shape && (w->Shape->MaskWidth() != w->ClientW || w->Shape->MaskHeight() != w->ClientH))
        w->Shape->Reset(w->Picture.data(), w->ClientW, w->ClientH);
      for (const TBand& b : TakeChanges(*w, X, Y, Src, Within, changed))
        areas.push_back(TRect{X + b.Left, Y + b.Top, X + b.Right + 1, Y + b.Bottom + 1});
    }
    // The shape goes first: pixels outside the old bounding shape would not be drawn.
    SendShape(*w);
    HALVIK_STAGE(TStage::Present);
    if (w->PaintsBehind) AddBehindChanges(*w, areas);
    if (areas.empty()) return true;
    // The changed rows are in the image already, but for the key's pixels, which show the screen
    // behind; what the server lost, and the key's pixels whose screen behind changed, are put
    // there from the picture. Every area is in the image before the first is sent: the server
    // is then waited for once, before the image is next written, not once an area.
    for (size_t i = 0; i < areas.size(); ++i) {
      if (i >= changed || first)
        Compose(*w, areas[i]);
      else if (!w->Image->Native())
        PaintBehind(*w, areas[i]);
    }
    for (const TRect& a : areas) w->Image->Put(w->Client, w->Gc, a.Left, a.Top, a.Width(), a.Height());
    // Once the window has its picture the server no longer paints the background where it
    // exposes the window: the picture goes there anyway. A shape that lets less through exposes
    // the box around its many small pieces, and the fill of that box would flash.
    if (first) XSetWindowBackgroundPixmap(owner_.dpy_, w->Client, None);
    return true;
  }

  // The image the window is sent from, made for the window's size with the whole picture in it.
  void MakeImage(TWin& W) {
    if (W.Image) return;
    W.Image = std::make_unique<TXImageBuffer>(owner_.dpy_, DefaultVisual(owner_.dpy_, owner_.screen_),
                                              DefaultDepth(owner_.dpy_, owner_.screen_), W.ClientW, W.ClientH, true);
    Compose(W, TRect{0, 0, W.ClientW, W.ClientH});
  }

  // Sends the colour key's shape where it changed. A bounding shape shows the screen through the
  // key's pixels and goes whole. An input shape matters only where the pointer can click: it has
  // the key's holes around the pointer alone, so that a picture full of them (a video behind the
  // window) costs the server no more than a small one; it follows the pointer with every paint,
  // from the window's own pointer events, not by asking the server each tick.
  void SendShape(TWin& W) {
    if (!W.Shape) return;
    if (W.Shape->Kind() != ShapeInput) {
      if (!W.Shape->Unsent()) return;
      HALVIK_STAGE(TStage::Shape);
      W.Shape->Send();
      return;
    }
    HALVIK_STAGE(TStage::Shape);
    W.Shape->SendWithin(NearPointer(W));
  }

  // The part of the client area within a tick's reach of where the pointer was last seen over it;
  // empty when it was not.
  static TRect NearPointer(const TWin& W) {
    constexpr int kReach = 96;
    if (!W.PointerKnown) return TRect{};
    const TRect near = Intersect(Bounds(W.PointerX - kReach, W.PointerY - kReach, 2 * kReach, 2 * kReach),
                                 TRect{0, 0, W.ClientW, W.ClientH});
    return IsEmpty(near) ? TRect{} : near;
  }

  // Area of the client area on the screen, as far as the screen copy has it (empty where it has
  // none of it).
  TRect OnScreen(const TWin& W, const TRect& Area) const {
    const TScreenCopy& copy = *owner_.screen_copy_;
    const TRect r = Intersect(TRect{W.OriginX + Area.Left, W.OriginY + Area.Top, W.OriginX + Area.Right,
                                    W.OriginY + Area.Bottom},
                              TRect{0, 0, copy.Width(), copy.Height()});
    return IsEmpty(r) ? TRect{} : r;
  }

  // Whether the window moved since its key's pixels were painted.
  static bool MovedSinceBehind(const TWin& W) { return W.BehindX != W.OriginX || W.BehindY != W.OriginY; }

  // Whether the screen behind the key's pixels may have changed since they were painted.
  bool BehindMayDiffer(const TWin& W) const {
    return W.PaintsBehind && (W.BehindVersion != owner_.screen_copy_->Version() || MovedSinceBehind(W));
  }

  // Adds to Areas (of the client area) the boxes around the key's pixels whose screen behind
  // changed since they were painted, outside Areas.
  void AddBehindChanges(TWin& W, std::vector<TRect>& Areas) {
    if (!BehindMayDiffer(W)) return;
    TScreenCopy& copy = *owner_.screen_copy_;
    const TRect client{0, 0, W.ClientW, W.ClientH};
    // Brought up to date first, which also tells what really changed there.
    ptrdiff_t stride = 0;
    if (const TRect seen = OnScreen(W, client); !IsEmpty(seen)) copy.Behind(seen, stride);
    std::vector<TRect> behind, changes;
    if (MovedSinceBehind(W) || !copy.ChangesSince(W.BehindVersion, changes)) {
      behind.push_back(client);
    } else {
      for (const TRect& c : changes) {
        const TRect r = Intersect(TRect{c.Left - W.OriginX, c.Top - W.OriginY, c.Right - W.OriginX, c.Bottom - W.OriginY},
                                  client);
        if (!IsEmpty(r)) behind.push_back(r);
      }
    }
    W.BehindVersion = copy.Version(), W.BehindX = W.OriginX, W.BehindY = W.OriginY;
    for (const TRect& a : Areas) Subtract(behind, a);
    const TColorKeyShape& shape = *W.Shape;
    if (shape.MaskWidth() != W.ClientW) return;
    for (const TRect& b : behind) {
      TRect box{};
      for (int y = b.Top; y < b.Bottom; ++y)
        ForEachKeyRun(shape.MaskRow(y), b.Left, b.Right, [&](int From, int To) {
          box = IsEmpty(box) ? TRect{From, y, To, y + 1} : Union(box, TRect{From, y, To, y + 1});
        });
      if (!IsEmpty(box)) Areas.push_back(box);
    }
  }

  // Puts Area of the window's picture into its image, the key's pixels as the screen behind them
  // when the window paints that.
  void Compose(TWin& W, const TRect& Area) {
    const ptrdiff_t row_bytes = ptrdiff_t(W.ClientW) * 4;
    const auto* picture = reinterpret_cast<const uint8_t*>(W.Picture.data());
    W.Image->FromPixels(Area.Left, Area.Top,
                        TPixelRect{const_cast<uint8_t*>(picture + row_bytes * Area.Top + 4 * ptrdiff_t(Area.Left)),
                                   row_bytes, Area.Width(), Area.Height()});
    PaintBehind(W, Area);
  }

  // Puts the screen behind the key's pixels of Area into the image, when the window paints that.
  void PaintBehind(TWin& W, const TRect& Area) {
    if (!W.PaintsBehind || W.Shape->MaskWidth() != W.ClientW) return;
    // Off the screen nothing shows behind: the key stays there.
    const TRect seen = OnScreen(W, Area);
    if (IsEmpty(seen)) return;
    ptrdiff_t stride = 0;
    const uint8_t* behind = reinterpret_cast<const uint8_t*>(owner_.screen_copy_->Behind(seen, stride));
    if (!behind) return;
    const int left = seen.Left - W.OriginX, right = seen.Right - W.OriginX;
    for (int y = seen.Top - W.OriginY; y < seen.Bottom - W.OriginY; ++y) {
      const uint8_t* screen_row = behind + stride * (y + W.OriginY - seen.Top);
      ForEachKeyRun(W.Shape->MaskRow(y), left, right, [&](int From, int To) {
        W.Image->FromPixels(From, y, TPixelRect{const_cast<uint8_t*>(screen_row + 4 * ptrdiff_t(From - left)), stride,
                                                To - From, 1});
      });
    }
  }

  // Copies Src into the window's picture at (X, Y), and in the same pass into the image the
  // window is sent from and into the colour key's mask, and gives the bands of Src that changed
  // (the first Changed) and those the server lost (exposed): only those go to the server. All
  // of Src, as changed, when the server never had the picture.
  // Only the columns of Within's areas are compared on each row (null: all of them).
  std::vector<TBand> TakeChanges(TWin& W, int X, int Y, const TPixelRect& Src, const std::vector<TRect>* Within,
                                 size_t& Changed) {
    std::vector<TBand> bands;
    // Per row, the columns that may differ: all, or those of the areas that cover it.
    std::vector<std::pair<int, int>> span(size_t(std::max(Src.Height, 0)), {0, Within ? 0 : Src.Width});
    if (Within)
      for (const TRect& a : *Within) {
        const TRect r = Intersect(a, TRect{0, 0, Src.Width, Src.Height});
        for (int y = r.Top; y < r.Bottom; ++y) {
          auto& s = span[size_t(y)];
          s = s.second == 0 ? std::pair{r.Left, r.Right} : std::pair{std::min(s.first, r.Left), std::max(s.second, r.Right)};
        }
      }
    // The screen behind the key's pixels, where the window paints it: brought up to date over
    // the rows written, read row by row below.
    const TRect seen = W.PaintsBehind ? OnScreen(W, TRect{X, Y, X + Src.Width, Y + Src.Height}) : TRect{};
    ptrdiff_t behind_stride = 0;
    const uint32_t* behind = IsEmpty(seen) ? nullptr : owner_.screen_copy_->Behind(seen, behind_stride);
    const uint32_t key = W.Shape ? W.Shape->Key() : 0;
    // While nearly every row keeps changing (a video), comparing cannot pay: the rows are copied
    // as they are, and compared every fourth picture to notice when that stops.
    const bool compare = W.BusyRuns < 2 || ++W.BusyReads % 4 == 0;
    int rows_compared = 0, rows_differing = 0;
    for (int y = 0; y < Src.Height; ++y) {
      const auto [from, to] = span[size_t(y)];
      if (from >= to) continue;
      uint32_t* row = &W.Picture[size_t(Y + y) * size_t(W.ClientW) + size_t(X)];
      const uint32_t* in = Src.Row(y);
      int first = from, last = to - 1;
      if (compare) {
        ++rows_compared;
        uint32_t differ = 0;
        for (int x = from; x < to; ++x) differ |= row[x] ^ (in[x] & 0xFFFFFF);
        if (differ == 0) continue;
        ++rows_differing;
        while (row[first] == (in[first] & 0xFFFFFF)) ++first;
        while (row[last] == (in[last] & 0xFFFFFF)) --last;
      }
      for (int x = first; x <= last; ++x) row[x] = in[x] & 0xFFFFFF;
      if (W.Shape) W.Shape->NoteRow(Y + y, X + first, X + last + 1, row - X);
      // The same pixels into the image, each of the key's as the screen behind it where the
      // screen copy has that (off the screen the key stays).
      uint32_t* image = W.Image->NativeRow(Y + y);
      const int sy = W.OriginY + Y + y;
      const bool row_seen = behind && sy >= seen.Top && sy < seen.Bottom;
      if (image) std::copy(row + first, row + last + 1, image + X + first);
      else W.Image->FromPixels(X + first, Y + y, TPixelRect{reinterpret_cast<uint8_t*>(row + first), 0, last + 1 - first, 1});
      if (image && row_seen && W.Shape->MaskWidth() == W.ClientW) {
        // Only the mask's bytes with a key pixel in them: the screen behind is read there alone.
        const uint32_t* under = behind + behind_stride / 4 * (sy - seen.Top);
        const int shift = W.OriginX + X - seen.Left;  // column x of Src lies at under[x + shift]
        const int lo = std::max(first, -shift), hi = std::min(last + 1, seen.Right - W.OriginX - X);
        const uint8_t* mask = W.Shape->MaskRow(Y + y);
        for (int b = (X + lo) >> 3; b <= (X + hi - 1) >> 3 && lo < hi; ++b) {
          if (mask[b] == 0xFF) continue;
          for (int x = std::max(b * 8 - X, lo); x < std::min(b * 8 + 8 - X, hi); ++x)
            if (row[x] == key) image[X + x] = under[x + shift] & 0xFFFFFF;
        }
      }
      if (!bands.empty() && y - bands.back().Bottom <= kBandGap) {
        TBand& b = bands.back();
        b.Bottom = y, b.Left = std::min(b.Left, first), b.Right = std::max(b.Right, last);
      } else {
        bands.push_back(TBand{y, y, first, last});
      }
    }
    if (compare && rows_compared >= W.ClientH / 4)
      W.BusyRuns = rows_differing * 10 >= rows_compared * 9 ? W.BusyRuns + 1 : 0;
    Changed = bands.size();
    if (W.Unsent && Src.Width > 0 && Src.Height > 0) {
      W.Unsent = false;
      W.Exposed.clear();
      Changed = 1;
      return {TBand{0, Src.Height - 1, 0, Src.Width - 1}};
    }
    // What the server lost goes again, when Src is the whole picture.
    if (X == 0 && Y == 0 && Src.Width == W.ClientW && Src.Height == W.ClientH) {
      for (const TRect& e : W.Exposed) {
        const TRect r = Intersect(e, TRect{0, 0, Src.Width, Src.Height});
        if (!IsEmpty(r)) bands.push_back(TBand{r.Top, r.Bottom - 1, r.Left, r.Right - 1});
      }
      W.Exposed.clear();
    }
    return bands;
  }

  TX11Backend& owner_;
  TWindowId id_;
};

HDC TX11Backend::GetDC(TWindowId Window) {
  if (Window == 0) return TDeviceContext::ToHandle(new TScreenDC(*screen_copy_, full_screen_copy_));
  if (!Find(Window)) return nullptr;
  return TDeviceContext::ToHandle(new TClientDC(*this, Window));
}

int TX11Backend::ReleaseDC(TWindowId, HDC Dc) {
  if (Dc == nullptr) return 0;
  delete TDeviceContext::FromHandle(Dc);
  return 1;
}
}  // namespace halvik::x11
