// The colour key's 1-bit mask against the rule it packs, pixel by pixel: widths that are and
// are not whole bytes, the fourth byte set or not; and the rectangles it is sent as.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/x11/ColorKeyShape.h"

namespace halvik::x11 {
namespace {

TEST(ColorKeyMask, EveryBitIsSetExactlyWhereThePixelIsNotTheKey) {
  std::mt19937 rng(20261212);
  const uint32_t key = 0x808080;
  for (int width = 1; width <= 70; ++width) {
    const int height = 1 + int(rng() % 4);
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (uint32_t& p : pixels) {
      const uint32_t fourth = (rng() & 1) ? 0xFF000000u : 0;
      p = fourth | ((rng() % 3 == 0) ? key : ((rng() & 1) ? key ^ (1u << (rng() % 24)) : rng() & 0xFFFFFF));
    }
    const std::vector<uint8_t> mask = KeyMask(pixels.data(), width, height, key | 0x5A000000u);
    const size_t bpl = (size_t(width) + 7) / 8;
    ASSERT_EQ(mask.size(), bpl * size_t(height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < int(bpl) * 8; ++x) {
        const bool bit = (mask[size_t(y) * bpl + size_t(x) / 8] >> (x % 8)) & 1;
        const bool want = x < width && (pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF) != key;
        ASSERT_EQ(bit, want) << "width " << width << ", pixel " << x << "," << y;
      }
  }
}

// Rectangles that cover exactly the pixels Want says, none twice, in bands of rows from the top
// and left to right in a band (what YXBanded promises the server).
template <class TWant>
void ExpectCoverInBands(const std::vector<XRectangle>& Rects, int Width, int Height, const TWant& Want,
                        const std::string& What) {
  std::vector<int> covered(size_t(Width) * size_t(Height), 0);
  for (size_t i = 0; i < Rects.size(); ++i) {
    const XRectangle& r = Rects[i];
    ASSERT_GT(r.width, 0) << What;
    ASSERT_GT(r.height, 0) << What;
    ASSERT_LE(r.x + r.width, Width) << What;
    ASSERT_LE(r.y + r.height, Height) << What;
    if (i > 0) {
      const XRectangle& p = Rects[i - 1];
      const bool same_band = p.y == r.y;
      ASSERT_TRUE(same_band ? p.height == r.height && p.x + p.width < r.x : p.y + p.height <= r.y)
          << What << ", rectangle " << i << " out of band order";
    }
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) ++covered[size_t(y) * size_t(Width) + size_t(x)];
  }
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x)
      ASSERT_EQ(covered[size_t(y) * size_t(Width) + size_t(x)], Want(x, y) ? 1 : 0) << What << ", pixel " << x << "," << y;
}

// The mask as the server takes it: rectangles that cover exactly its set bits, none twice, in
// bands of rows from the top and left to right in a band (what YXBanded promises the server).
TEST(ColorKeyMask, RectanglesCoverExactlyTheSetBitsInBands) {
  std::mt19937 rng(20261213);
  for (int width = 1; width <= 70; ++width) {
    const int height = 1 + int(rng() % 12);
    const size_t bpl = (size_t(width) + 7) / 8;
    std::vector<uint8_t> mask(bpl * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
      // Rows repeat the one above now and then, as a picture's rows without the key do.
      if (y > 0 && rng() % 3 == 0) {
        std::copy_n(&mask[bpl * size_t(y - 1)], bpl, &mask[bpl * size_t(y)]);
        continue;
      }
      const int kind = int(rng() % 3);  // all set, a few holes, any bits
      for (int x = 0; x < width; ++x) {
        const bool set = kind == 0 || (kind == 1 ? rng() % 9 != 0 : (rng() & 1) != 0);
        if (set) mask[bpl * size_t(y) + size_t(x) / 8] |= uint8_t(1u << (x % 8));
      }
    }
    std::vector<XRectangle> rects;
    ASSERT_TRUE(MaskRectangles(mask.data(), width, height, 1 << 20, rects));
    const auto bit = [&](int X, int Y) { return (mask[bpl * size_t(Y) + size_t(X) / 8] >> (X % 8)) & 1; };
    ASSERT_NO_FATAL_FAILURE(ExpectCoverInBands(rects, width, height, bit, "width " + std::to_string(width)));
    // With holes only inside a box: whole outside it, whatever the mask holds there; boxes
    // against every edge, cutting bytes anywhere, and none at all.
    for (int k = 0; k < 6; ++k) {
      const int bx = int(rng() % uint32_t(width)), by = int(rng() % uint32_t(height));
      const TRect box = k == 0 ? TRect{} : k == 1 ? TRect{0, 0, width, height}
                                                  : TRect{bx, by, bx + 1 + int(rng() % 20), by + 1 + int(rng() % 6)};
      std::vector<XRectangle> within;
      MaskRectanglesWithin(mask.data(), width, height, box, within);
      const auto want = [&](int X, int Y) {
        return X < box.Left || X >= box.Right || Y < box.Top || Y >= box.Bottom || bit(X, Y);
      };
      ASSERT_NO_FATAL_FAILURE(ExpectCoverInBands(within, width, height, want,
                                                 "width " + std::to_string(width) + ", box " + std::to_string(k)));
    }
    // Past the limit it says so, and the caller sends the bitmap.
    if (rects.size() > 1) {
      std::vector<XRectangle> few;
      EXPECT_FALSE(MaskRectangles(mask.data(), width, height, rects.size() - 1, few));
    }
  }
}

}  // namespace
}  // namespace halvik::x11
