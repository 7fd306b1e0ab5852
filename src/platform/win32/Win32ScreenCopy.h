// The tick's copy of the screen on Windows: put off in the screen image's store and taken from
// GDI area by area, when each is first read, so that a tick copies only the area behind its
// window. Each area taken is compared with what was last taken there, which gives the screen
// image a change history, as the X11 and headless screens have. The copy holds the back end's
// one device context of the screen, which every copy from the screen reads.
#pragma once

#include <memory>

#include "platform/core/Geometry.h"
#include "platform/shared/ChangeHistory.h"
#include "platform/win32/Win32Api.h"

namespace halvik::win32 {

class TWin32ScreenCopy : public std::enable_shared_from_this<TWin32ScreenCopy> {
 public:
  // Holds a device context of the screen of its own. Raises EOutOfResources without one.
  TWin32ScreenCopy();
  ~TWin32ScreenCopy();
  TWin32ScreenCopy(const TWin32ScreenCopy&) = delete;
  TWin32ScreenCopy& operator=(const TWin32ScreenCopy&) = delete;

  // The device context of the screen, whose coordinates are Windows': the primary monitor's
  // top-left corner is its origin.
  ::HDC Screen() const { return screen_; }
  // Takes a new device context of the screen and releases the one held, after the display
  // changed; keeps the one held when Windows gives none.
  void Retake();

  // Puts off a copy of the screen into every pixel of Store, a W x H store whose pixels StoreDc
  // draws into: the store's (0, 0) is the screen's Origin, in Windows' coordinates. False when
  // the store cannot put it off.
  bool DeferInto(TPixelStore& Store, ::HDC StoreDc, int W, int H, TPoint Origin);

 private:
  class TSource;
  TContentMark Take(const TRect& Area, ::HDC StoreDc, uint8_t* Bits, ptrdiff_t Stride, int W, int H, TPoint Origin);

  ::HDC screen_ = nullptr;
  TComparedImage image_;
};

}  // namespace halvik::win32
