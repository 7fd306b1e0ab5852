// The pixel store that every back end builds on: ordinary memory, or memory a back end
// provides (a DIB section), with fills, rewrites and copies put off until the pixels are used.
#pragma once

#include <functional>
#include <memory>

#include "platform/core/PixelStore.h"

namespace halvik {

// Writes Pixel into Count consecutive words from Row on (nothing for Count <= 0).
void FillPixels(uint32_t* Row, int Count, uint32_t Pixel);
// Writes Pixel into Area of 32-bit pixels whose top row starts at Bits, Stride bytes apart.
void FillArea(uint8_t* Bits, ptrdiff_t Stride, const TRect& Area, uint32_t Pixel);

// A store in ordinary memory; OnRelease, when given, runs as it goes. Raises EOutOfResources
// when the memory cannot be had.
std::unique_ptr<TPixelStore> CreateMemoryPixelStore(int Width, int Height, int BitsPerPixel,
                                                    std::function<void()> OnRelease = nullptr);

// A 32-bit store over Memory that works as the memory store does.
std::unique_ptr<TPixelStore> CreatePixelStoreOver(int Width, int Height, std::unique_ptr<TPixelMemory> Memory);

// The generic context over such a store's pixels (whatever its Handle is), through which a copy
// to or from a generic context goes; null for other stores.
TDeviceContext* StoreContext(TPixelStore& Store);

}  // namespace halvik
