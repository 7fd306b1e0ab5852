#include "platform/x11/ColorKeyShape.h"

#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <climits>

namespace halvik::x11 {

namespace {

// The mask bytes of columns Left to Right - 1 (widened to whole bytes) of rows FirstRow to
// EndRow - 1, each row's at Mask + its row's offset.
void KeyMaskRows(const uint32_t* Pixels, int Width, uint32_t Key, int FirstRow, int EndRow, uint8_t* Mask,
                 int Left = 0, int Right = INT_MAX) {
  const size_t bpl = (size_t(Width) + 7) / 8;
  Key &= 0xFFFFFF;
  // Each byte is made whole from its eight pixels and stored once: a maximized window's changed
  // rows are two million pixels.
  const auto bits = [Key](const uint32_t* P, int Count) {
    unsigned b = 0;
    for (int k = 0; k < Count; ++k) b |= unsigned((P[k] & 0xFFFFFF) != Key) << k;
    return uint8_t(b);
  };
  const int first = std::max(Left, 0) / 8 * 8, end = std::min(Right, Width);
  for (int y = FirstRow; y < EndRow; ++y) {
    const uint32_t* row = Pixels + size_t(y) * size_t(Width);
    uint8_t* out = Mask + bpl * size_t(y);
    for (int x = first; x < end; x += 8) out[x >> 3] = bits(row + x, std::min(8, Width - x));
  }
}

}  // namespace

bool MaskRectangles(const uint8_t* Mask, int Width, int Height, size_t MaxRects, std::vector<XRectangle>& Out) {
  Out.clear();
  const size_t bpl = (size_t(Width) + 7) / 8;
  const auto bit = [Mask](size_t Row, int X) { return (Mask[Row + size_t(X >> 3)] >> (X & 7)) & 1; };
  size_t band = 0;  // where the band of the row above begins in Out
  for (int y = 0; y < Height; ++y) {
    const size_t row = bpl * size_t(y);
    // A row with the bits of the one above adds a row to that band.
    if (y > 0 && std::equal(Mask + row, Mask + row + bpl, Mask + row - bpl)) {
      for (size_t i = band; i < Out.size(); ++i) ++Out[i].height;
      continue;
    }
    band = Out.size();
    for (int x = 0; x < Width;) {
      // Whole bytes of holes are passed over at once, and whole bytes of picture in a run below.
      const uint8_t byte = Mask[row + size_t(x >> 3)];
      const bool whole = (x & 7) == 0 && x + 8 <= Width;
      if (whole && byte == 0) {
        x += 8;
        continue;
      }
      if (!bit(row, x)) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < Width) {
        if ((x & 7) == 0 && x + 8 <= Width && Mask[row + size_t(x >> 3)] == 0xFF) x += 8;
        else if (bit(row, x)) ++x;
        else break;
      }
      if (Out.size() == MaxRects) return false;
      Out.push_back(XRectangle{short(start), short(y), static_cast<unsigned short>(x - start), 1});
    }
  }
  return true;
}

std::vector<uint8_t> KeyMask(const uint32_t* Pixels, int Width, int Height, uint32_t Key) {
  if (Width <= 0 || Height <= 0) return {};
  std::vector<uint8_t> mask((size_t(Width) + 7) / 8 * size_t(Height), 0);
  KeyMaskRows(Pixels, Width, Key, 0, Height, mask.data());
  return mask;
}

TColorKeyShape::~TColorKeyShape() {
  if (gc_) XFreeGC(dpy_, gc_);
}

bool TColorKeyShape::Update(const uint32_t* Pixels, int Width, int Height, const std::vector<TRect>& Changed) {
  if (Width <= 0 || Height <= 0) return false;  // an X window is never empty
  if (Width == sent_w_ && Height == sent_h_) {
    // The mask made again where the picture changed, a row at a time, and written over the one
    // sent where it differs. The whole mask goes: the server takes one new shape at less cost
    // than a few changes to it.
    const size_t row_bytes = (size_t(Width) + 7) / 8;
    std::vector<uint8_t> row(row_bytes);
    bool differs = false;
    for (const TRect& c : Changed) {
      const TRect r = Intersect(c, TRect{0, 0, Width, Height});
      if (IsEmpty(r)) continue;
      const size_t b0 = size_t(r.Left) / 8, b1 = (size_t(r.Right) + 7) / 8;
      for (int y = r.Top; y < r.Bottom; ++y) {
        KeyMaskRows(Pixels + size_t(y) * size_t(Width), Width, key_, 0, 1, row.data(), r.Left, r.Right);
        uint8_t* was = sent_.data() + row_bytes * size_t(y);
        if (std::equal(row.begin() + ptrdiff_t(b0), row.begin() + ptrdiff_t(b1), was + b0)) continue;
        std::copy(row.begin() + ptrdiff_t(b0), row.begin() + ptrdiff_t(b1), was + b0);
        differs = true;
      }
    }
    if (!differs) return false;
  } else {
    sent_ = KeyMask(Pixels, Width, Height, key_);
    sent_w_ = mask_w_ = Width;
    sent_h_ = Height;
  }

  // One shape, of the kind asked for: a window takes input only where its bounding shape shows,
  // so a bounding shape needs no input shape beside it, which would cost a second validation.
  // As rectangles the shape is a few kilobytes, which the server takes as they are; a picture of
  // a great many holes goes as a bitmap, which does not grow with them.
  constexpr size_t kMaxRects = 16384;
  if (MaskRectangles(sent_.data(), Width, Height, kMaxRects, rects_)) {
    XShapeCombineRectangles(dpy_, win_, kind_, 0, 0, rects_.data(), int(rects_.size()), ShapeSet, YXBanded);
    return true;
  }
  const int bpl = (Width + 7) / 8;
  Pixmap bitmap = XCreatePixmap(dpy_, win_, unsigned(Width), unsigned(Height), 1);
  if (!gc_) gc_ = XCreateGC(dpy_, bitmap, 0, nullptr);
  // An XYBitmap image draws its 1-bits in the foreground and its 0-bits in the background.
  XSetForeground(dpy_, gc_, 1);
  XSetBackground(dpy_, gc_, 0);
  XImage* image = XCreateImage(dpy_, DefaultVisual(dpy_, DefaultScreen(dpy_)), 1, XYBitmap, 0,
                               reinterpret_cast<char*>(sent_.data()), unsigned(Width), unsigned(Height), 8, bpl);
  if (image) {
    image->byte_order = LSBFirst;
    image->bitmap_bit_order = LSBFirst;
    image->bitmap_unit = 8;
    XPutImage(dpy_, bitmap, gc_, image, 0, 0, 0, 0, unsigned(Width), unsigned(Height));
    image->data = nullptr;  // the mask is ours
    XDestroyImage(image);
    XShapeCombineMask(dpy_, win_, kind_, 0, 0, bitmap, ShapeSet);
  }
  XFreePixmap(dpy_, bitmap);
  if (!image) {
    sent_w_ = sent_h_ = -1;  // not sent: the next picture sends its whole mask
    return false;
  }
  return true;
}

}  // namespace halvik::x11
