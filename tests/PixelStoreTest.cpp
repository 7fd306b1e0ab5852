// The memory pixel store's work put off, on the stores themselves: a rewrite that reads another
// store runs before that store's pixels change or go, and is not dropped while a third store's
// work still reads its result. The frame tick reaches only some of these orders.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/PixelStore.h"

namespace halvik {
namespace {

constexpr int kW = 5, kH = 3;

std::unique_ptr<TPixelStore> NewStore() { return CreateMemoryPixelStore(kW, kH, 32); }

void Paint(TPixelStore& Store, uint32_t Base) {
  uint8_t* bits = Store.Bits();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) reinterpret_cast<uint32_t*>(bits + Store.Stride() * y)[x] = Base + uint32_t(10 * y + x);
}

std::vector<uint32_t> Pixels(TPixelStore& Store) {
  const uint8_t* bits = Store.ReadBits();
  std::vector<uint32_t> out;
  for (int y = 0; y < kH; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(bits + Store.Stride() * y);
    out.insert(out.end(), row, row + kW);
  }
  return out;
}

// Work that copies Source's pixels as they are when it runs: a store whose work is done at once
// holds Source's pixels of that moment.
TPixelWork CopyOf(TPixelStore& Source) {
  return [&Source](uint8_t* Bits, ptrdiff_t Stride) {
    const uint8_t* from = Source.ReadBits();
    for (int y = 0; y < kH; ++y) std::memcpy(Bits + Stride * y, from + Source.Stride() * y, size_t(kW) * 4);
  };
}

TEST(MemoryPixelStore, WorkReadingAStoreIsDoneBeforeItsPixelsChangeOrGo) {
  using TStore = std::unique_ptr<TPixelStore>;
  const struct {
    const char* What;
    std::function<void(TStore& S, TPixelStore& Other)> Change;
  } cases[] = {
      {"a write", [](TStore& S, TPixelStore&) { Paint(*S, 0x500); }},
      {"a fill", [](TStore& S, TPixelStore&) { S->FillAll(kW, kH, 0x0A0B0C); }},
      {"a copy over every pixel, with no fill before it",
       [](TStore& S, TPixelStore&) {
         TContentMark before;
         uint8_t* bits = S->BeginRewrite(before);
         for (int y = 0; y < kH; ++y) std::memset(bits + S->Stride() * y, 0x77, size_t(kW) * 4);
         S->SetMark(TContentMark{});
       }},
      {"work put off on it in turn",
       [](TStore& S, TPixelStore& Other) { ASSERT_TRUE(S->Defer(CopyOf(Other), Other, TContentMark{}, nullptr)); }},
      {"its end", [](TStore& S, TPixelStore&) { S.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TStore other = NewStore(), source = NewStore(), reader = NewStore();
    Paint(*other, 0x900);
    Paint(*source, 0x100);
    Paint(*reader, 0x300);
    const std::vector<uint32_t> want = Pixels(*source);
    ASSERT_TRUE(reader->Defer(CopyOf(*source), *source, TContentMark{}, nullptr));
    c.Change(source, *other);
    EXPECT_EQ(Pixels(*reader), want);
  }
}

// X's rewrite reads S, Y's reads X: X's cannot be dropped while Y's waits, or Y would copy what
// X held before. Done at once, each copy gives Y the pixels of S.
TEST(MemoryPixelStore, ARewriteThatOtherWorkStillReadsIsNotDropped) {
  auto s = NewStore(), x = NewStore(), y = NewStore();
  Paint(*s, 0x100);
  Paint(*x, 0x200);
  Paint(*y, 0x300);
  const std::vector<uint32_t> want = Pixels(*s);
  ASSERT_TRUE(x->Defer(CopyOf(*s), *s, TContentMark{}, nullptr));
  ASSERT_TRUE(y->Defer(CopyOf(*x), *x, TContentMark{}, nullptr));
  EXPECT_FALSE(x->DropDeferred());
  EXPECT_TRUE(x->Deferred());
  EXPECT_EQ(Pixels(*y), want);
  EXPECT_EQ(Pixels(*x), want);
  // With nothing reading it any more, a rewrite put off can be dropped: the pixels stay.
  auto z = NewStore();
  Paint(*z, 0x400);
  ASSERT_TRUE(z->Defer(CopyOf(*s), *s, TContentMark{}, nullptr));
  EXPECT_TRUE(z->DropDeferred());
  EXPECT_FALSE(z->Deferred());
  EXPECT_EQ(Pixels(*z)[0], 0x400u);
}

}  // namespace
}  // namespace halvik
