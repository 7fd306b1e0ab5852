// The tick's copy of the screen on Windows: put off in the screen image's store and taken from
// GDI area by area, when each is first read, so that a tick copies only the area behind its
// window. Each area taken is compared with what was last taken there, which gives the screen
// image a change history, as the X11 and headless screens have.
#pragma once

#include <memory>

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

  // Puts off a copy of the screen from its origin into every pixel of Store, a W x H store whose
  // pixels StoreDc draws into; false when the store cannot put it off.
  bool DeferInto(TPixelStore& Store, ::HDC StoreDc, int W, int H);

 private:
  class TSource;
  TContentMark Take(const TRect& Area, ::HDC StoreDc, uint8_t* Bits, ptrdiff_t Stride, int W, int H);

  ::HDC screen_ = nullptr;
  TComparedImage image_;
};

}  // namespace halvik::win32
