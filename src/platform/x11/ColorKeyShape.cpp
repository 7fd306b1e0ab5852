#include "platform/x11/ColorKeyShape.h"

#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>

namespace halvik::x11 {

namespace {

// The mask byte of Count (1 to 8) pixels from P: bit k set where pixel k is not Key (0x00RRGGBB).
uint8_t KeyBits(const uint32_t* P, int Count, uint32_t Key) {
  unsigned b = 0;
  for (int k = 0; k < Count; ++k) b |= unsigned((P[k] & 0xFFFFFF) != Key) << k;
  return uint8_t(b);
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

void MaskRectanglesWithin(const uint8_t* Mask, int Width, int Height, const TRect& Box, std::vector<XRectangle>& Out) {
  Out.clear();
  if (Width <= 0 || Height <= 0) return;
  const auto whole = [&](int Top, int Rows) {
    Out.push_back(XRectangle{0, short(Top), static_cast<unsigned short>(Width), static_cast<unsigned short>(Rows)});
  };
  const TRect b = Intersect(Box, TRect{0, 0, Width, Height});
  if (IsEmpty(b)) return whole(0, Height);
  if (b.Top > 0) whole(0, b.Top);
  const size_t bpl = (size_t(Width) + 7) / 8;
  const size_t b0 = size_t(b.Left) / 8, b1 = (size_t(b.Right) + 7) / 8;  // the bytes Box's columns lie in
  size_t band = Out.size();
  for (int y = b.Top; y < b.Bottom; ++y) {
    const uint8_t* row = Mask + bpl * size_t(y);
    // A row with the bits of the one above in Box's bytes adds a row to that band.
    if (y > b.Top && std::equal(row + b0, row + b1, row - bpl + b0)) {
      for (size_t i = band; i < Out.size(); ++i) ++Out[i].height;
      continue;
    }
    band = Out.size();
    // Runs of pixels that take input: every pixel outside Box, and the set bits inside it.
    const auto solid = [&](int X) { return X < b.Left || X >= b.Right || ((row[X >> 3] >> (X & 7)) & 1); };
    for (int x = 0; x < Width;) {
      if (!solid(x)) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < Width && solid(x)) x = x < b.Left ? b.Left : x >= b.Right ? Width : x + 1;
      Out.push_back(XRectangle{short(start), short(y), static_cast<unsigned short>(x - start), 1});
    }
  }
  if (b.Bottom < Height) whole(b.Bottom, Height - b.Bottom);
}

std::vector<uint8_t> KeyMask(const uint32_t* Pixels, int Width, int Height, uint32_t Key) {
  if (Width <= 0 || Height <= 0) return {};
  const size_t bpl = (size_t(Width) + 7) / 8;
  std::vector<uint8_t> mask(bpl * size_t(Height), 0);
  Key &= 0xFFFFFF;
  // Each byte is made whole from its eight pixels and stored once: a maximized window has two
  // million pixels.
  for (int y = 0; y < Height; ++y) {
    const uint32_t* row = Pixels + size_t(y) * size_t(Width);
    for (int x = 0; x < Width; x += 8) mask[bpl * size_t(y) + size_t(x >> 3)] = KeyBits(row + x, std::min(8, Width - x), Key);
  }
  return mask;
}

TColorKeyShape::~TColorKeyShape() {
  if (gc_) XFreeGC(dpy_, gc_);
}

bool TColorKeyShape::Update(const uint32_t* Pixels, int Width, int Height, const std::vector<TRect>& Changed) {
  if (Width <= 0 || Height <= 0) return false;  // an X window is never empty
  if (Width == mask_w_ && Height == mask_h_) {
    for (const TRect& c : Changed) {
      const TRect r = Intersect(c, TRect{0, 0, Width, Height});
      for (int y = r.Top; y < r.Bottom; ++y) NoteRow(y, r.Left, r.Right, Pixels + size_t(y) * size_t(Width));
    }
  } else {
    Reset(Pixels, Width, Height);
  }
  return Send();
}

void TColorKeyShape::Reset(const uint32_t* Pixels, int Width, int Height) {
  if (Width <= 0 || Height <= 0) return;
  mask_ = KeyMask(Pixels, Width, Height, key_);
  mask_w_ = Width;
  mask_h_ = Height;
  unsent_ = true;
}

void TColorKeyShape::NoteRow(int Y, int Left, int Right, const uint32_t* Row) {
  if (Y < 0 || Y >= mask_h_) return;
  Left = std::max(Left, 0), Right = std::min(Right, mask_w_);
  if (Left >= Right) return;
  // The whole bytes the columns lie in are made again and written over the mask where they
  // differ: the server takes one new shape at less cost than a few changes to it.
  const size_t row_bytes = (size_t(mask_w_) + 7) / 8;
  uint8_t* was = mask_.data() + row_bytes * size_t(Y);
  const int first = Left / 8 * 8;
  for (int x = first; x < Right; x += 8) {
    const uint8_t now = KeyBits(Row + x, std::min(8, mask_w_ - x), key_);
    if (was[x >> 3] == now) continue;
    was[x >> 3] = now;
    unsent_ = true;
  }
}

bool TColorKeyShape::SendWithin(const TRect& Box) {
  if (mask_w_ <= 0 || mask_h_ <= 0) return false;
  MaskRectanglesWithin(mask_.data(), mask_w_, mask_h_, Box, within_);
  const auto same = [](const XRectangle& A, const XRectangle& B) {
    return A.x == B.x && A.y == B.y && A.width == B.width && A.height == B.height;
  };
  if (sent_within_ && std::equal(within_.begin(), within_.end(), rects_.begin(), rects_.end(), same)) return false;
  XShapeCombineRectangles(dpy_, win_, kind_, 0, 0, within_.data(), int(within_.size()), ShapeSet, YXBanded);
  rects_.swap(within_);
  sent_within_ = true;
  unsent_ = false;
  return true;
}

bool TColorKeyShape::Send() {
  if (!unsent_ || mask_w_ <= 0 || mask_h_ <= 0) return false;
  const int Width = mask_w_, Height = mask_h_;
  unsent_ = false;
  sent_within_ = false;

  // One shape, of the kind asked for: a window takes input only where its bounding shape shows,
  // so a bounding shape needs no input shape beside it, which would cost a second validation.
  // As rectangles the shape is a few kilobytes, which the server takes as they are; a picture of
  // a great many holes goes as a bitmap, which does not grow with them.
  constexpr size_t kMaxRects = 16384;
  if (MaskRectangles(mask_.data(), Width, Height, kMaxRects, rects_)) {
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
                               reinterpret_cast<char*>(mask_.data()), unsigned(Width), unsigned(Height), 8, bpl);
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
    unsent_ = true;  // not sent: the next call tries again
    return false;
  }
  return true;
}

}  // namespace halvik::x11
