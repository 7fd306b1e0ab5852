// The memory pixel store's work put off, on the stores themselves: a rewrite that reads another
// store runs before that store's pixels change or go, and is not dropped while a third store's
// work still reads its result. The frame tick reaches only some of these orders.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/PixelStore.h"
#include "platform/shared/MemoryPixelStore.h"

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
         S->Discard();
         uint8_t* bits = S->Bits();
         for (int y = 0; y < kH; ++y) std::memset(bits + S->Stride() * y, 0x77, size_t(kW) * 4);
         S->SetMark(TContentMark{});
       }},
      {"work put off on it in turn",
       [](TStore& S, TPixelStore& Other) { ASSERT_TRUE(S->Defer(CopyOf(Other), Other, TContentMark{})); }},
      {"its end", [](TStore& S, TPixelStore&) { S.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TStore other = NewStore(), source = NewStore(), reader = NewStore();
    Paint(*other, 0x900);
    Paint(*source, 0x100);
    Paint(*reader, 0x300);
    const std::vector<uint32_t> want = Pixels(*source);
    ASSERT_TRUE(reader->Defer(CopyOf(*source), *source, TContentMark{}));
    c.Change(source, *other);
    EXPECT_EQ(Pixels(*reader), want);
  }
}

// X's rewrite reads S, Y's reads X: a discard of X's runs Y's first, or Y would copy what X held
// before. Done at once, each copy gives Y the pixels of S.
TEST(MemoryPixelStore, ADiscardLetsOtherWorkReadingTheStoreRunFirst) {
  auto s = NewStore(), x = NewStore(), y = NewStore();
  Paint(*s, 0x100);
  Paint(*x, 0x200);
  Paint(*y, 0x300);
  const std::vector<uint32_t> want = Pixels(*s);
  ASSERT_TRUE(x->Defer(CopyOf(*s), *s, TContentMark{}));
  ASSERT_TRUE(y->Defer(CopyOf(*x), *x, TContentMark{}));
  x->Discard();
  EXPECT_EQ(Pixels(*y), want);
  EXPECT_EQ(Pixels(*x), want);
  // With nothing reading it, a rewrite put off is dropped: the pixels and their mark are those
  // from before it.
  auto z = NewStore();
  Paint(*z, 0x400);
  z->SetMark(TContentMark{7, 3});
  ASSERT_TRUE(z->Defer(CopyOf(*s), *s, TContentMark{8, 1}));
  EXPECT_EQ(z->Mark(), (TContentMark{8, 1}));
  EXPECT_EQ(z->Discard(), (TContentMark{7, 3}));
  EXPECT_EQ(z->Mark(), (TContentMark{7, 3}));
  EXPECT_EQ(Pixels(*z)[0], 0x400u);
}

// What a discard leaves as the mark: the pixels beneath a fill put off keep theirs, a copy taken
// in part has none, and a write forgets it.
TEST(MemoryPixelStore, ADiscardKeepsTheMarkOfThePixelsAsTheyStand) {
  struct TNoSource : TAreaSource {
    TContentMark Take(const TRect&, uint8_t*, ptrdiff_t, const TContentMark&, const std::vector<TRect>*) override {
      return TContentMark{5, 2};
    }
  };
  const TContentMark was{7, 3};
  const struct {
    const char* What;
    std::function<void(TPixelStore& S)> PutOff;
    TContentMark Want;
  } cases[] = {
      {"nothing put off", [](TPixelStore&) {}, was},
      {"a fill", [](TPixelStore& S) { S.FillAll(kW, kH, 1); }, was},
      {"a copy not yet taken",
       [](TPixelStore& S) { ASSERT_TRUE(S.DeferCopy(std::make_shared<TNoSource>(), TContentMark{5, 2}, nullptr)); },
       was},
      {"a copy taken in part",
       [](TPixelStore& S) {
         ASSERT_TRUE(S.DeferCopy(std::make_shared<TNoSource>(), TContentMark{5, 2}, nullptr));
         S.ReadArea(TRect{0, 0, 1, 1});
       },
       TContentMark{}},
      {"a write", [](TPixelStore& S) { S.Bits(); }, TContentMark{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    auto store = NewStore();
    store->SetMark(was);
    c.PutOff(*store);
    EXPECT_EQ(store->Discard(), c.Want);
  }
}

}  // namespace
}  // namespace halvik
