// The colour key's 1-bit mask against the rule it packs, pixel by pixel: widths that are and
// are not whole bytes, the fourth byte set or not.
#include <gtest/gtest.h>

#include <random>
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

}  // namespace
}  // namespace halvik::x11
