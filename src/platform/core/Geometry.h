// Plain value types shared by the platform layer: colours, points, rectangles.
#pragma once

#include <cstdint>

namespace halvik {

// A colour as 0x00BBGGRR, the platform's own order (red in the low byte).
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clGray = 0x808080;
// System colours: the high bit set, the system's colour index below.
constexpr TColor clWindowText = 0x80000008;  // the window text colour
constexpr TColor clBtnFace = 0x8000000F;     // the face of buttons and dialogs: a form's default

// A colour as a pixel word 0x00RRGGBB (blue in the low byte, as bitmaps hold it).
constexpr uint32_t ColorToPixel(TColor C) { return ((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF); }

struct TPoint {
  int X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

inline TRect Bounds(int Left, int Top, int Width, int Height) {
  return TRect{Left, Top, Left + Width, Top + Height};
}

inline bool IsEmpty(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

inline TRect Intersect(const TRect& A, const TRect& B) {
  const TRect r{A.Left > B.Left ? A.Left : B.Left, A.Top > B.Top ? A.Top : B.Top,
                A.Right < B.Right ? A.Right : B.Right, A.Bottom < B.Bottom ? A.Bottom : B.Bottom};
  return IsEmpty(r) ? TRect{} : r;
}

// The smallest rectangle holding A and B (both not empty).
inline TRect Union(const TRect& A, const TRect& B) {
  return TRect{A.Left < B.Left ? A.Left : B.Left, A.Top < B.Top ? A.Top : B.Top, A.Right > B.Right ? A.Right : B.Right,
               A.Bottom > B.Bottom ? A.Bottom : B.Bottom};
}

// Appends to Out the parts of A outside B: at most four rectangles, none of them overlapping.
template <typename TRects>
void AppendDifference(const TRect& A, const TRect& B, TRects& Out) {
  const TRect i = Intersect(A, B);
  if (IsEmpty(i)) {
    if (!IsEmpty(A)) Out.push_back(A);
    return;
  }
  if (A.Top < i.Top) Out.push_back(TRect{A.Left, A.Top, A.Right, i.Top});
  if (i.Bottom < A.Bottom) Out.push_back(TRect{A.Left, i.Bottom, A.Right, A.Bottom});
  if (A.Left < i.Left) Out.push_back(TRect{A.Left, i.Top, i.Left, i.Bottom});
  if (i.Right < A.Right) Out.push_back(TRect{i.Right, i.Top, A.Right, i.Bottom});
}

// The parts of Areas (none overlapping another) outside B, in place.
template <typename TRects>
void Subtract(TRects& Areas, const TRect& B) {
  TRects rest;
  for (const TRect& a : Areas) AppendDifference(a, B, rest);
  Areas.swap(rest);
}

}  // namespace halvik
