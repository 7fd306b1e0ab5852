// The screen image kept between ticks: a bitmap's store puts a whole fill off, and a copy of
// a screen with a change history into the whole bitmap writes only what changed since the
// bitmap last received it. Whatever happens to the bitmap in between (fills, writes, reads),
// its bytes are always those of the plain way: fill at once, copy everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "bitmap/ABitmap.h"
#include "platform/core/Backend.h"
#include "platform/shared/ChangeHistory.h"
#include "platform/shared/MemoryPixelStore.h"
#include "platform/shared/Platform.h"
#include "support/TestScreen.h"

namespace halvik {
namespace {

std::vector<uint32_t> Bytes(const TABitmap& B) {
  std::vector<uint32_t> out;
  for (int y = 0; y < B.Height(); ++y) {
    const auto* row = static_cast<const uint32_t*>(B.ScanLine(y));
    out.insert(out.end(), row, row + B.Width());
  }
  return out;
}

void CopyScreen(TTestScreen& Screen, TABitmap& Into) {
  ASSERT_TRUE(Platform().BitBlt(Into.Canvas().Handle(), 0, 0, Into.Width(), Into.Height(),
                                TDeviceContext::ToHandle(&Screen), 0, 0, kSrcCopy));
}

TEST(ScreenImage, AFillIsSeenByEveryReaderEvenWhenPutOff) {
  TABitmap b;
  b.SetWidth(5);
  b.SetHeight(3);
  b.Fill(1, 2, 3);
  EXPECT_EQ(static_cast<const TABitmap&>(b).ScanLine(2) != nullptr, true);
  EXPECT_EQ(Bytes(b), std::vector<uint32_t>(15, 0x030201));
  b.Fill(0, 0, 0);
  EXPECT_EQ(b.PixelColor(4, 2), 0u);  // through the pixel reader
  b.Fill(9, 9, 9);
  TABitmap copy;
  copy.Assign(&b);  // through Assign
  EXPECT_EQ(Bytes(copy), std::vector<uint32_t>(15, 0x090909));
  b.Fill(7, 7, 7);
  b.SetWidth(6);  // a resize keeps the filled pixels
  EXPECT_EQ(b.PixelColor(4, 1), 0x070707u);
  EXPECT_EQ(b.PixelColor(5, 1), 0xFFFFFFu);
  // A copy of part of the bitmap to elsewhere reads it filled too.
  b.Fill(4, 5, 6);
  TABitmap other;
  other.SetWidth(2);
  other.SetHeight(2);
  ASSERT_TRUE(Platform().BitBlt(other.Canvas().Handle(), 0, 0, 2, 2, b.Canvas().Handle(), 1, 1, kSrcCopy));
  EXPECT_EQ(Bytes(other), std::vector<uint32_t>(4, 0x060504));
}

TEST(ScreenImage, AWholeCopyAfterAFillWritesOnlyWhatChangedAndGivesTheScreen) {
  TTestScreen screen(64, 40);
  screen.PaintAll(1);
  TABitmap b;
  b.SetWidth(64);
  b.SetHeight(40);
  CopyScreen(screen, b);
  screen.Paint(TRect{10, 5, 20, 9}, 0xABCDEF);
  // A tick: the fill is put off and then dropped, as the copy covers everything.
  b.Fill(0, 0, 0);
  CopyScreen(screen, b);
  std::vector<uint32_t> want;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x) want.push_back(screen.At(x, y));
  EXPECT_EQ(Bytes(b), want);
  EXPECT_EQ(screen.WholeCopies(), 2);
}

TEST(ScreenImage, ACopyOfPartOfTheScreenOrIntoPartOfTheBitmapGoesTheGenericWay) {
  TTestScreen screen(8, 8);
  screen.PaintAll(3);
  TABitmap b;
  b.SetWidth(8);
  b.SetHeight(8);
  b.Fill(1, 1, 1);
  ASSERT_TRUE(Platform().BitBlt(b.Canvas().Handle(), 2, 0, 6, 8, TDeviceContext::ToHandle(&screen), 0, 0, kSrcCopy));
  EXPECT_EQ(screen.WholeCopies(), 0);
  EXPECT_EQ(b.PixelColor(1, 3), 0x010101u);  // the fill where the copy did not reach
  EXPECT_EQ(b.PixelColor(2, 3), screen.At(0, 3));
}

// A copy put off takes each area when it is first read, and then no more of it: what nothing
// reads is never taken, and a later change of the screen does not reach what was taken.
TEST(ScreenImage, ALazyCopyTakesOnlyTheAreasReadEachOnce) {
  TTestScreen screen(64, 40);
  screen.SetLazy(true);
  screen.PaintAll(5);
  TABitmap b;
  b.SetWidth(64);
  b.SetHeight(40);
  b.Fill(0, 0, 0);
  CopyScreen(screen, b);
  EXPECT_TRUE(screen.Taken().empty());
  const TRect area{10, 5, 20, 9};
  const uint8_t* bits = b.Store()->ReadArea(area);
  const ptrdiff_t stride = b.Store()->Stride();
  EXPECT_EQ(screen.Taken(), std::vector<TRect>{area});
  const uint32_t before = screen.At(12, 6);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(bits + stride * 6)[12], before);
  // The screen changes inside and beside the area taken; a read there again sees the moment it
  // was taken, a read beside it takes only what is new.
  screen.Paint(TRect{8, 4, 30, 12}, 0x123456);
  b.Store()->ReadArea(TRect{12, 6, 25, 8});
  EXPECT_EQ(screen.Taken(), (std::vector<TRect>{area, TRect{20, 6, 25, 8}}));
  EXPECT_EQ(static_cast<const uint32_t*>(static_cast<const TABitmap&>(b).ScanLine(6))[12], before);
  EXPECT_EQ(static_cast<const uint32_t*>(static_cast<const TABitmap&>(b).ScanLine(6))[22], 0x123456u);
  // A reader of the whole (ScanLine above) took everything that was left, once.
  EXPECT_EQ(screen.TakenPixels(), 64 * 40);
}

// A whole screen copied into the top-left of a larger bitmap writes only the screen's part: the
// fill put off before it is still seen everywhere else. A larger screen is cut to the bitmap.
TEST(ScreenImage, AScreenOfAnotherSizeThanTheBitmapIsCopiedOverTheFillOnlyWhereItReaches) {
  const struct {
    int ScreenW, ScreenH;
  } cases[] = {{8, 6}, {10, 6}, {8, 9}, {12, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE("a screen of " + std::to_string(c.ScreenW) + " x " + std::to_string(c.ScreenH));
    TTestScreen screen(c.ScreenW, c.ScreenH);
    screen.PaintAll(5);
    TABitmap b;
    b.SetSize(10, 9);
    b.Fill(1, 2, 3);
    CopyScreen(screen, b);
    std::vector<uint32_t> want;
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 10; ++x) want.push_back(x < c.ScreenW && y < c.ScreenH ? screen.At(x, y) : 0x030201u);
    EXPECT_EQ(Bytes(b), want);
  }
}

// Whether a screen changed where a window reads it comes down to the edges of that area: a
// change of one pixel on any of its rows or columns counts, one just outside it does not.
TEST(ChangeHistory, AChangeOnEachInsideEdgeOfAnAreaCountsAndOneJustOutsideDoesNot) {
  // The area the frame tick's enlargement reads for a 20 x 14 client area at (10, 12).
  const TRect area{9, 12, 30, 27};
  const struct {
    const char* What;
    int X, Y;
    bool Inside;
  } cases[] = {
      {"the first column", 9, 20, true},     {"the last column", 29, 20, true},
      {"the first row", 20, 12, true},       {"the last row", 20, 26, true},
      {"the top-left corner", 9, 12, true},  {"the bottom-right corner", 29, 26, true},
      {"left of the first column", 8, 20, false}, {"right of the last column", 30, 20, false},
      {"above the first row", 20, 11, false},     {"below the last row", 20, 27, false},
      {"diagonally off the top-left", 8, 11, false}, {"diagonally off the bottom-right", 30, 27, false},
  };
  for (const auto& c : cases) {
    auto history = std::make_shared<TChangeHistory>();
    auto store = CreateMemoryPixelStore(40, 30, 32);
    const TContentMark then{history->Image(), history->Version()};
    history->Changed(TRect{c.X, c.Y, c.X + 1, c.Y + 1});
    store->SetMark(TContentMark{history->Image(), history->Version()}, history);
    EXPECT_EQ(store->UnchangedSince(then, area), !c.Inside) << "a change at " << c.What;
  }
  // A store's pixels are unchanged from their own mark on, and nothing is known of another
  // image's, or once the history that knew is gone.
  auto history = std::make_shared<TChangeHistory>();
  auto store = CreateMemoryPixelStore(40, 30, 32);
  const TContentMark now{history->Image(), history->Version()};
  store->SetMark(now, history);
  EXPECT_TRUE(store->UnchangedSince(now, area));
  EXPECT_FALSE(store->UnchangedSince(TContentMark{NewImageNumber(), now.Version}, area));
  history->Changed(TRect{0, 0, 1, 1});
  store->SetMark(TContentMark{history->Image(), history->Version()}, history);
  EXPECT_TRUE(store->UnchangedSince(now, area));
  history.reset();
  EXPECT_FALSE(store->UnchangedSince(now, area));
}

// Comparing a read-back with the copy kept of it: a difference counts only in the bits that are
// significant (an X image's padding byte is not), on every column of rows of any width, however
// the rows' eight-pixel blocks fall; the copy takes the new pixels without the other bits.
TEST(ChangeHistory, CopyComparingFindsExactlyTheRowsAndColumnsThatDifferInTheSignificantBits) {
  std::mt19937 rng(20261214);
  for (const uint32_t significant : {0xFFFFFFFFu, 0x00FFFFFFu}) {
    for (int width = 1; width <= 40; ++width) {
      const int height = 12;
      const TRect area{3, 5, 3 + width, 5 + height};
      std::vector<uint32_t> was(size_t(width) * height), now(was.size());
      for (uint32_t& p : was) p = rng() & significant;
      for (size_t i = 0; i < now.size(); ++i) {
        // Rows as they were, with only the fourth byte other, or with a few pixels other.
        const int kind = int(rng() % 3);
        now[i] = was[i] | (kind == 1 ? 0xA5000000u : 0);
        if (kind == 2 && rng() % 4 == 0) now[i] ^= 1u << (rng() % 24);
      }
      for (int y = 0; y < height; ++y)  // some rows wholly as they were
        if (rng() % 3 == 0) std::copy_n(&was[size_t(y) * width], width, &now[size_t(y) * width]);
      // What should come out: per row, the first and last column whose significant bits differ,
      // and runs of such rows as their bounding boxes.
      std::vector<TRect> want;
      bool open = false;
      for (int y = 0; y < height; ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < width; ++x)
          if ((now[size_t(y) * width + x] ^ was[size_t(y) * width + x]) & significant) {
            if (first < 0) first = x;
            last = x;
          }
        if (first < 0) {
          open = false;
          continue;
        }
        const TRect here{area.Left + first, area.Top + y, area.Left + last + 1, area.Top + y + 1};
        if (open) want.back() = Union(want.back(), here);
        else want.push_back(here);
        open = true;
      }
      std::vector<uint32_t> kept = was;
      std::vector<TRect> changes;
      CopyComparing(area, reinterpret_cast<const uint8_t*>(now.data()), ptrdiff_t(width) * 4,
                    reinterpret_cast<uint8_t*>(kept.data()), ptrdiff_t(width) * 4, changes, significant);
      ASSERT_EQ(changes.size(), want.size()) << "width " << width << ", significant " << std::hex << significant;
      for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(changes[i], want[i]) << "width " << width;
      for (size_t i = 0; i < kept.size(); ++i)
        ASSERT_EQ(kept[i], now[i] & significant) << "width " << width << ", pixel " << i;
    }
  }
}

// A frame's damage in many pieces is one version: however many, the changes since any of the
// last 64 versions are known (past 512 pieces a version keeps their bounding box); not older.
TEST(ChangeHistory, AVersionIsOneFrameHoweverManyPiecesAndTheLast64AreKnown) {
  TChangeHistory history;
  const uint64_t first = history.Version();
  std::vector<TRect> glyphs;
  for (int i = 0; i < 300; ++i) glyphs.push_back(TRect{8 * i, 500, 8 * i + 7, 513});
  history.Changed(glyphs);
  std::vector<TRect> out;
  ASSERT_TRUE(history.ChangesSince(first, out));
  EXPECT_EQ(out, glyphs);
  std::vector<TRect> many;
  for (int i = 0; i < 600; ++i) many.push_back(TRect{i, 2 * i, i + 1, 2 * i + 1});
  history.Changed(many);
  out.clear();
  ASSERT_TRUE(history.ChangesSince(first + 1, out));
  EXPECT_EQ(out, std::vector<TRect>{(TRect{0, 0, 600, 1199})});
  for (int i = 0; i < 100; ++i) history.Changed(TRect{0, 0, 1, 1});
  out.clear();
  EXPECT_TRUE(history.ChangesSince(history.Version() - 64, out)) << "64 versions back";
  EXPECT_EQ(out.size(), 64u);
  EXPECT_FALSE(history.ChangesSince(history.Version() - 65, out)) << "65 versions back";
}

// An area read again and found mostly as it was: the current version keeps, inside it, only
// what differed; its areas elsewhere and the versions before stay as they were.
TEST(ChangeHistory, NarrowingKeepsOnlyWhatDifferedInsideTheAreaReadAgain) {
  const auto area_of = [](const std::vector<TRect>& Areas) {
    std::set<std::pair<int, int>> pixels;
    for (const TRect& r : Areas)
      for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) pixels.insert({x, y});
    return pixels;
  };
  TChangeHistory history;
  history.Changed(TRect{0, 0, 10, 10});
  const uint64_t before = history.Version();
  // A terminal's whole screen damaged, and another box beside it.
  history.Changed(std::vector<TRect>{TRect{100, 100, 300, 200}, TRect{400, 0, 420, 20}});
  history.Narrow(TRect{100, 100, 300, 200}, {TRect{120, 110, 130, 118}, TRect{250, 150, 251, 151}});
  std::vector<TRect> out;
  ASSERT_TRUE(history.ChangesSince(before, out));
  std::vector<TRect> want{TRect{120, 110, 130, 118}, TRect{250, 150, 251, 151}, TRect{400, 0, 420, 20}};
  EXPECT_EQ(area_of(out), area_of(want));
  // Read again in two more parts that overlap: the first finds only the box at 120, the second nothing.
  history.Narrow(TRect{110, 100, 260, 160}, {TRect{120, 110, 130, 118}});
  history.Narrow(TRect{240, 140, 300, 200}, {});
  out.clear();
  ASSERT_TRUE(history.ChangesSince(before, out));
  want = {TRect{120, 110, 130, 118}, TRect{400, 0, 420, 20}};
  EXPECT_EQ(area_of(out), area_of(want));
  out.clear();
  ASSERT_TRUE(history.ChangesSince(before - 1, out));
  want.push_back(TRect{0, 0, 10, 10});
  EXPECT_EQ(area_of(out), area_of(want)) << "the version before is as it was";
}

// A seeded, replayable run of everything that can happen to a screen and to the bitmap the
// screen is copied into, held against a model of the plain way after every step. Copied the
// lazy way, a pixel is the screen's as it stood when the pixel was first read after the copy.
TEST(ScreenImage, RandomFillsWritesReadsAndCopiesGiveThePlainBytes) {
  enum TWay { Kept, Plain, Lazy };
  for (const TWay way : {Kept, Plain, Lazy}) {
    const uint32_t seed = 20261212;
    std::mt19937 rng(seed);
    const int w = 37, h = 23;
    TTestScreen screen(w, h);
    screen.SetPlain(way == Plain);
    screen.SetLazy(way == Lazy);
    screen.PaintAll(rng());
    TABitmap b;
    b.SetWidth(w);
    b.SetHeight(h);
    std::vector<uint32_t> model(size_t(w) * size_t(h), 0xFFFFFF);  // a new bitmap is white
    std::vector<bool> pending(model.size(), false);  // not yet taken from the screen
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    // A read of R takes from the screen, as it is now, what the copy has not taken yet.
    auto taken = [&](const TRect& R) {
      for (int y = R.Top; y < R.Bottom; ++y)
        for (int x = R.Left; x < R.Right; ++x)
          if (pending[size_t(y) * size_t(w) + size_t(x)]) {
            pending[size_t(y) * size_t(w) + size_t(x)] = false;
            model[size_t(y) * size_t(w) + size_t(x)] = screen.At(x, y);
          }
    };
    const TRect all{0, 0, w, h};
    for (int step = 0; step < 4000; ++step) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step) + ", way " + std::to_string(way));
      switch (pick(11)) {
        case 0:
        case 1: {  // the screen changes in a rectangle
          const int l = pick(w), t = pick(h);
          screen.Paint(TRect{l, t, l + 1 + pick(w - l), t + 1 + pick(h - t)}, rng() & 0xFFFFFF);
          break;
        }
        case 2:  // many small changes at once: more than the history keeps
          for (int i = pick(400); i > 0; --i) {
            const int x = pick(w), y = pick(h);
            screen.Paint(TRect{x, y, x + 1, y + 1}, rng() & 0xFFFFFF);
          }
          break;
        case 3:
          if (pick(8) == 0) screen.PaintAll(rng());
          break;
        case 4: {  // a fill, put off
          const uint32_t c = rng() & 0xFFFFFF;
          b.Fill(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16));
          std::fill(model.begin(), model.end(), c);
          std::fill(pending.begin(), pending.end(), false);
          break;
        }
        case 5: {  // someone writes into the bitmap
          const int x = pick(w), y = pick(h);
          const uint32_t c = rng();
          taken(all);
          static_cast<uint32_t*>(b.ScanLine(y))[x] = c;
          model[size_t(y) * size_t(w) + size_t(x)] = c;
          break;
        }
        case 6:
        case 7:  // the tick's copy of the whole screen
          CopyScreen(screen, b);
          if (way == Lazy) {
            std::fill(pending.begin(), pending.end(), true);
          } else {
            for (int y = 0; y < h; ++y)
              for (int x = 0; x < w; ++x) model[size_t(y) * size_t(w) + size_t(x)] = screen.At(x, y);
          }
          break;
        case 8:
        case 9: {  // a reader of a part looks there, as the stretch does (edges included)
          const int l = pick(w + 4) - 2, t = pick(h + 4) - 2;
          const TRect r{l, t, l + pick(w), t + pick(h)};
          const TRect in = Intersect(r, all);
          const uint8_t* bits = b.Store()->ReadArea(r);
          taken(in);
          for (int y = in.Top; y < in.Bottom; ++y)
            for (int x = in.Left; x < in.Right; ++x)
              ASSERT_EQ(reinterpret_cast<const uint32_t*>(bits + b.Store()->Stride() * y)[x],
                        model[size_t(y) * size_t(w) + size_t(x)])
                  << "at (" << x << ", " << y << ")";
          break;
        }
        default:  // a reader looks at everything
          taken(all);
          ASSERT_EQ(Bytes(b), model);
      }
    }
    taken(all);
    EXPECT_EQ(Bytes(b), model);
  }
}

// An image whose changes are found by comparing each area taken with what was taken there
// before: every pixel that differs lies in a change it reports, each change's edges hold such a
// pixel, and an area never taken before is a change whole. A seeded run of screens and takes.
TEST(ComparedImage, ReportsWhatDiffersFromTheLastTakeThereAndNothingElse) {
  const uint32_t seed = 20261213;
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  const int w = 41, h = 29;
  std::vector<uint32_t> screen(size_t(w) * size_t(h), 0), image(screen.size(), 0);
  std::vector<uint32_t> last(screen.size(), 0);  // what the last take of each pixel saw
  std::vector<bool> seen(screen.size(), false);
  TComparedImage compared;
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step));
    for (int n = pick(4); n > 0; --n) {  // the screen changes in a few small boxes, or not at all
      const int x = pick(w), y = pick(h);
      for (int yy = y; yy < std::min(h, y + 1 + pick(4)); ++yy)
        for (int xx = x; xx < std::min(w, x + 1 + pick(6)); ++xx) screen[size_t(yy) * w + xx] = rng() & 0xFF;
    }
    const int l = pick(w), t = pick(h);
    const TRect area{l, t, l + 1 + pick(w - l), t + 1 + pick(h - t)};
    for (int y = area.Top; y < area.Bottom; ++y)
      for (int x = area.Left; x < area.Right; ++x) image[size_t(y) * w + x] = screen[size_t(y) * w + x];
    const TContentMark before = compared.Mark();
    compared.Taken(area, reinterpret_cast<const uint8_t*>(image.data()), ptrdiff_t(w) * 4, w, h);
    std::vector<TRect> changes;
    // The first take, of an image of a size not seen before, changes everything.
    if (!compared.History()->ChangesSince(before.Version, changes)) {
      ASSERT_EQ(step, 0);
      changes = {TRect{0, 0, w, h}};
    }
    const auto differs = [&](int x, int y) {
      const size_t i = size_t(y) * w + x;
      return !seen[i] || last[i] != image[i];
    };
    for (int y = area.Top; y < area.Bottom; ++y)
      for (int x = area.Left; x < area.Right; ++x)
        if (differs(x, y)) {
          ASSERT_TRUE(std::any_of(changes.begin(), changes.end(), [&](const TRect& c) {
            return x >= c.Left && x < c.Right && y >= c.Top && y < c.Bottom;
          })) << "a change at (" << x << ", " << y << ") is not reported";
        }
    for (const TRect& c : changes) {
      if (step == 0) break;
      ASSERT_FALSE(IsEmpty(Intersect(c, area))) << "a change outside the area taken";
      const auto any_in = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x)
            if (differs(x, y)) return true;
        return false;
      };
      EXPECT_TRUE(any_in(c.Left, c.Top, c.Right, c.Top + 1) && any_in(c.Left, c.Bottom - 1, c.Right, c.Bottom) &&
                  any_in(c.Left, c.Top, c.Left + 1, c.Bottom) && any_in(c.Right - 1, c.Top, c.Right, c.Bottom))
          << "the change " << c.Left << "," << c.Top << " - " << c.Right << "," << c.Bottom << " is wider than what differs";
    }
    for (int y = area.Top; y < area.Bottom; ++y)
      for (int x = area.Left; x < area.Right; ++x) {
        last[size_t(y) * w + x] = image[size_t(y) * w + x];
        seen[size_t(y) * w + x] = true;
      }
  }
}

}  // namespace
}  // namespace halvik
