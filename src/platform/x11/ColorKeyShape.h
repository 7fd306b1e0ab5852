// The colour key of a window as its X shape: the shape holds exactly the pixels of the picture
// that are not the key colour, so that key-coloured pixels pass clicks to what lies behind. The
// bounding shape also lets what lies behind show there; a window that paints what lies behind
// into those pixels itself takes the input shape alone.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/core/Geometry.h"

namespace halvik::x11 {

// Packs the 1-bit mask of a picture: bit x % 8 of byte y * ((Width + 7) / 8) + x / 8 is set
// where pixel (x, y), read as 0x00RRGGBB, is not Key. The fourth byte is not looked at.
std::vector<uint8_t> KeyMask(const uint32_t* Pixels, int Width, int Height, uint32_t Key);

// The set bits of a mask from KeyMask as rectangles in bands of rows, top to bottom and left
// to right in each (YXBanded), rows of the same bits sharing one band; false, with Out
// incomplete, when more than MaxRects would be needed.
bool MaskRectangles(const uint8_t* Mask, int Width, int Height, size_t MaxRects, std::vector<XRectangle>& Out);

// The shape of such a mask with holes only inside Box (the rest of the window whole), as
// rectangles in bands as MaskRectangles gives them: as many as Box's pixels need at the most,
// however many holes the mask has elsewhere.
void MaskRectanglesWithin(const uint8_t* Mask, int Width, int Height, const TRect& Box, std::vector<XRectangle>& Out);

class TColorKeyShape {
 public:
  // Kind: ShapeBounding or ShapeInput.
  TColorKeyShape(Display* Dpy, Window Win, uint32_t Key, int Kind)
      : dpy_(Dpy), win_(Win), key_(Key & 0xFFFFFF), kind_(Kind) {}
  ~TColorKeyShape();
  TColorKeyShape(const TColorKeyShape&) = delete;
  TColorKeyShape& operator=(const TColorKeyShape&) = delete;

  int Kind() const { return kind_; }
  uint32_t Key() const { return key_; }
  // Shapes the window after a Width x Height picture of which only the areas in Changed changed
  // since the last call (all of it when the size changed); the shapes are sent only when the
  // mask differs from the one sent last (a window manager reshapes its frame on every change).
  // True when they were sent.
  bool Update(const uint32_t* Pixels, int Width, int Height, const std::vector<TRect>& Changed);
  bool Update(const uint32_t* Pixels, int Width, int Height) {
    return Update(Pixels, Width, Height, {TRect{0, 0, Width, Height}});
  }
  // Makes the mask afresh for a Width x Height picture, to be sent by Send.
  void Reset(const uint32_t* Pixels, int Width, int Height);
  // Makes row Y of the mask again in columns Left to Right - 1 (within the mask's width) from
  // Row, that row of the picture: for a caller that has just written those pixels. The shape
  // follows at the next Send.
  void NoteRow(int Y, int Left, int Right, const uint32_t* Row);
  // Whether the mask differs from the one the server has.
  bool Unsent() const { return unsent_; }
  // Sends the mask when it differs from the one the server has; true when it was sent.
  bool Send();
  // Sends the mask with holes only inside Box (client coordinates), the rest of the window whole,
  // when that shape differs from the one the server has; true when it was sent. For an input
  // shape, whose holes matter only where the pointer is: its cost does not grow with the holes
  // of the rest of the picture.
  bool SendWithin(const TRect& Box);
  // The mask of the last picture, as KeyMask packs it: a bit is clear where the pixel is the
  // key. MaskWidth() is that picture's width (-1 before the first); MaskRow(Y) its row Y.
  int MaskWidth() const { return mask_w_; }
  int MaskHeight() const { return mask_h_; }
  const uint8_t* MaskRow(int Y) const { return mask_.data() + (size_t(mask_w_) + 7) / 8 * size_t(Y); }

 private:
  Display* dpy_;
  Window win_;
  uint32_t key_;
  int kind_;
  GC gc_ = nullptr;
  std::vector<uint8_t> mask_;      // the mask of the picture
  std::vector<XRectangle> rects_;  // the last shape sent as rectangles
  std::vector<XRectangle> within_;  // scratch: a shape to send by SendWithin
  bool sent_within_ = false;       // rects_ holds the last shape sent, from SendWithin
  int mask_w_ = -1, mask_h_ = -1;  // the size of the picture whose mask mask_ holds
  bool unsent_ = false;            // mask_ differs from what the server has
};

}  // namespace halvik::x11
