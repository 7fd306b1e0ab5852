// Golden checksums of the filters' output: chosen stretches and blurs of seeded pictures, each
// with the hash of the whole destination as the exact scalar code gave it when the table was
// made. The cross tests hold every kernel set equal to the scalar code; this table holds the
// scalar code itself, so that a change to the sampling rule that both paths share cannot pass
// unseen. Every set available here is run against the same table.
#include <gtest/gtest.h>

#include <cstdint>

#include "filters/ABitmapFilters32.h"
#include "filters/KernelChoice.h"
#include "filters/StretchVectorDriver.h"

namespace halvik {
namespace {

// A small generator whose sequence is fixed by its seed alone, on every compiler.
class TSplitMix {
 public:
  explicit TSplitMix(uint64_t Seed) : state_(Seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  uint64_t state_;
};

// A W x H picture of seeded noise, half of the seeds smooth ramps with noise in the low bits,
// so that both sharp and gentle neighbours are mixed.
void Picture(TABitmap& B, int W, int H, uint64_t Seed) {
  B.SetSize(W, H);
  TSplitMix rng(Seed);
  const bool smooth = Seed % 2 == 0;
  for (int y = 0; y < H; ++y) {
    uint8_t* row = static_cast<uint8_t*>(B.ScanLine(y));
    for (int k = 0; k < 4 * W; ++k) {
      const uint8_t noise = uint8_t(rng.Next() >> 56);
      row[k] = smooth ? uint8_t((k / 4) * 3 + y * 5 + (k % 4) * 40 + (noise & 7)) : noise;
    }
  }
}

// FNV-1a over every byte of the bitmap, row by row, with its size first.
uint64_t Hash(TABitmap& B) {
  uint64_t h = 0xCBF29CE484222325ull;
  const auto add = [&](uint8_t Byte) { h = (h ^ Byte) * 0x100000001B3ull; };
  for (int v : {B.Width(), B.Height()})
    for (int shift = 0; shift < 32; shift += 8) add(uint8_t(uint32_t(v) >> shift));
  for (int y = 0; y < B.Height(); ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(B.ScanLine(y));
    for (size_t k = 0; k < 4 * size_t(B.Width()); ++k) add(row[k]);
  }
  return h;
}

struct TStretchCase {
  const char* Name;
  int SrcW, SrcH, DstW, DstH;
  int32_t DstWidth, DstHeight;
  double SrcX, SrcY, SrcWidth, SrcHeight, DstX, DstY;
  uint64_t Want;
};

// Every kind of call the stretch meets: the tick's two, enlargements and shrinks by other
// ratios, fractions everywhere, every clipped edge, one-row and one-column sources, the two
// row drivers of the vector sets (steps below and above one and a half rows) and a destination
// large enough to be written with streaming stores.
const TStretchCase kStretches[] = {
    {"tick enlarge", 160, 120, 100, 80, 100, 80, 13, 25 + 9, 50, 40, 0, 0, 0xe792bb44cbd23133ull},
    {"tick shrink", 100, 80, 50, 40, 50, 40, 0, 0, 100, 80, 0, 0, 0xd3620e667202d835ull},
    {"enlarge past the right and bottom edges", 60, 50, 100, 80, 100, 80, 35, 30, 50, 40, 0, 0, 0xbfacec43ec984e63ull},
    {"enlarge by more than two", 9, 7, 41, 36, 41, 36, 0, 0, 9, 7, 0, 0, 0xf0975f1de9b12816ull},
    {"same size", 33, 17, 33, 17, 33, 17, 0, 0, 33, 17, 0, 0, 0x9bb1f6706f8fb176ull},
    {"shrink by an odd ratio", 131, 77, 40, 29, 40, 29, 0, 0, 131, 77, 0, 0, 0x4c5928dc9a215adeull},
    {"shrink by three", 150, 90, 50, 30, 50, 30, 0, 0, 150, 90, 0, 0, 0x604af22990c75b2aull},
    {"fractions everywhere", 40, 30, 45, 30, 37, 23, 2.75, 1.5, 13.25, 9.5, 3.7, 2.2, 0x3c53476551bbd28eull},
    {"cut at the left and top", 40, 30, 30, 30, 37, 23, 4, 3, 20, 15, -5.5, -3.25, 0x350e7e7f62f52c09ull},
    {"cut at the right and bottom", 40, 30, 30, 20, 37, 23, 4, 3, 20, 15, 11.5, 6, 0x7bc7e1ac5e85306aull},
    {"one source row", 20, 1, 30, 9, 30, 9, 0, 0, 20, 1, 0, 0, 0x66cf9921226c86fcull},
    {"one source column", 1, 20, 9, 30, 9, 30, 0, 0, 1, 20, 0, 0, 0x8d7f1fb2fae95340ull},
    {"fractional rows past the bottom", 12, 10, 24, 20, 24, 20, 0, 0.5, 12, 9.5, 0, 0, 0x3483d8f1addd2207ull},
    {"streamed destination", 1030, 1060, 2060, 2120, 2060, 2120, 0, 0, 1030, 1060, 0, 0, 0xd14634ac1219b958ull},
};

struct TBlurCase {
  const char* Name;
  int W, H, Radius;
  uint64_t Want;
};

const TBlurCase kBlurs[] = {
    {"radius 1", 67, 45, 1, 0xd5bc1e77863e14ddull},
    {"radius 1, two by two", 2, 2, 1, 0x4112f3aad50c9d85ull},
    {"radius 1, one row", 40, 1, 1, 0xe744388e06c63e26ull},
    {"radius 1, one column", 1, 40, 1, 0x9d40467e6d740e45ull},
    {"radius 1, a wide band", 1100, 37, 1, 0x86c02f7141eed464ull},
    {"radius 2", 31, 23, 2, 0x8dfa5fbcfc66b59cull},
    {"radius 7", 29, 19, 7, 0x384dc78bcadc9d5dull},
};

// Runs Body once on each kernel set this build and processor have, the scalar code first, and
// restores the set chosen at start.
template <typename F>
void OnEverySet(F Body) {
  const TKernelSet saved = ActiveKernels();
  for (TKernelSet set : AvailableKernels()) {
    ASSERT_TRUE(SetActiveKernels(set));
    SCOPED_TRACE(KernelName(set));
    Body();
  }
  SetActiveKernels(saved);
}

TEST(FilterGolden, StretchesGiveTheirRecordedChecksums) {
  // Destinations from 16 MB on are streamed, as where the last-level cache holds 32 MB, so that
  // the largest case takes that path on any machine.
  SetStretchStreamBytes(size_t(16) << 20);
  OnEverySet([] {
    uint64_t seed = 1;
    for (const TStretchCase& c : kStretches) {
      TABitmap src, dst;
      Picture(src, c.SrcW, c.SrcH, seed++);
      Picture(dst, c.DstW, c.DstH, seed++);
      StretchBilinear(c.DstWidth, c.DstHeight, src, c.SrcX, c.SrcY, c.SrcWidth, c.SrcHeight, c.DstX, c.DstY, dst);
      const uint64_t got = Hash(dst);
      EXPECT_EQ(got, c.Want) << c.Name << ": got 0x" << std::hex << got;
    }
  });
  SetStretchStreamBytes(0);
}

TEST(FilterGolden, StretchIntoItsOwnSourceGivesItsRecordedChecksum) {
  OnEverySet([] {
    TABitmap b;
    Picture(b, 40, 30, 99);
    StretchBilinear(40, 30, b, 5, 3, 30, 20, 0, 0, b);
    const uint64_t got = Hash(b);
    EXPECT_EQ(got, 0xdcc487d9d77629b5ull) << "got 0x" << std::hex << got;
  });
}

TEST(FilterGolden, BlursGiveTheirRecordedChecksums) {
  OnEverySet([] {
    uint64_t seed = 1000;
    for (const TBlurCase& c : kBlurs) {
      TABitmap b;
      Picture(b, c.W, c.H, seed++);
      BoxBlur(b, c.Radius);
      const uint64_t got = Hash(b);
      EXPECT_EQ(got, c.Want) << c.Name << ": got 0x" << std::hex << got;
    }
  });
}

}  // namespace
}  // namespace halvik
