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

// Work that writes Base + 10 y + x from nothing but itself, as a rewrite that keeps its own copy of
// what it reads does.
TPixelWork OwnPixels(uint32_t Base) {
  return [Base](uint8_t* Bits, ptrdiff_t Stride) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) reinterpret_cast<uint32_t*>(Bits + Stride * y)[x] = Base + uint32_t(10 * y + x);
  };
}

// A rewrite handed work that reads no store (ReplaceDeferred) no longer runs when its source
// changes or goes, stays put off with its mark, and gives its pixels when read.
TEST(MemoryPixelStore, WorkThatReadsNoStoreOutlivesItsSource) {
  auto source = NewStore(), store = NewStore();
  Paint(*source, 0x100);
  Paint(*store, 0x200);
  EXPECT_FALSE(store->Deferred());
  EXPECT_FALSE(store->ReplaceDeferred(OwnPixels(0x700))) << "nothing is put off";
  ASSERT_TRUE(store->Defer(CopyOf(*source), *source, TContentMark{4, 1}));
  EXPECT_TRUE(store->Deferred());
  ASSERT_TRUE(store->ReplaceDeferred(OwnPixels(0x100)));
  EXPECT_EQ(store->Mark(), (TContentMark{4, 1}));
  Paint(*source, 0x900);
  source->FillAll(kW, kH, 0x0A0B0C);
  source.reset();
  EXPECT_TRUE(store->Deferred()) << "the source's changes and end ran nothing";
  EXPECT_EQ(Pixels(*store)[7], 0x100u + 12);
  EXPECT_FALSE(store->Deferred());
  EXPECT_EQ(store->Mark(), (TContentMark{4, 1}));
}

// A rewrite put off over one that reads no store keeps that one beneath it, not done: a discard
// gives it back with its mark, still put off, and a second discard drops it too. A rewrite that
// runs, a fill or a copy put off drops what lies beneath. One that reads a store is not kept.
TEST(MemoryPixelStore, WorkThatReadsNoStoreStaysBeneathLaterWork) {
  auto source = NewStore();
  Paint(*source, 0x100);
  const auto own_beneath = [&] {
    auto store = NewStore();
    Paint(*store, 0x200);
    store->SetMark(TContentMark{1, 1});
    EXPECT_TRUE(store->Defer(CopyOf(*source), *source, TContentMark{2, 1}));
    EXPECT_TRUE(store->ReplaceDeferred(OwnPixels(0x500)));
    EXPECT_TRUE(store->Defer(CopyOf(*source), *source, TContentMark{3, 1}));
    return store;
  };
  {
    SCOPED_TRACE("discarded");
    auto store = own_beneath();
    EXPECT_EQ(store->Discard(), (TContentMark{2, 1}));
    EXPECT_TRUE(store->Deferred());
    EXPECT_EQ(Pixels(*store)[0], 0x500u);
    auto again = own_beneath();
    EXPECT_EQ(again->Discard(), (TContentMark{2, 1}));
    EXPECT_EQ(again->Discard(), TContentMark{}) << "what lies beneath it is not known";
    EXPECT_FALSE(again->Deferred());
    EXPECT_EQ(Pixels(*again)[0], 0x200u);
  }
  const struct {
    const char* What;
    std::function<void(TPixelStore& S)> Then;
    uint32_t Want;
  } cases[] = {
      {"read", [](TPixelStore&) {}, 0x100},
      {"written", [](TPixelStore& S) { S.Bits(); }, 0x100},
      {"filled", [](TPixelStore& S) { S.FillAll(kW, kH, 0x33); }, 0x33},
      {"its source changed", [&](TPixelStore&) { Paint(*source, 0x100); }, 0x100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    auto store = own_beneath();
    c.Then(*store);
    EXPECT_EQ(Pixels(*store)[0], c.Want);
    EXPECT_FALSE(store->Deferred());
    store->Discard();
    EXPECT_FALSE(store->Deferred()) << "nothing comes back from beneath";
    EXPECT_EQ(Pixels(*store)[0], c.Want);
  }
  {
    SCOPED_TRACE("beneath work that reads a store");
    auto store = NewStore();
    Paint(*store, 0x200);
    ASSERT_TRUE(store->Defer(CopyOf(*source), *source, TContentMark{2, 1}));
    ASSERT_TRUE(store->Defer(OwnPixels(0x600), *source, TContentMark{3, 1}));
    EXPECT_EQ(store->Discard(), TContentMark{});
    EXPECT_FALSE(store->Deferred());
  }
}

}  // namespace
}  // namespace halvik
