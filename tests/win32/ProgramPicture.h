// The program's picture held to the screen behind its form: one tick, run by hand, against the
// filters applied to the screen as GDI copies it where Windows has the form. Run with the form's
// timer stopped, so that nothing else draws between the copy and the tick.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "app/Unit1.h"
#include "filters/ABitmapFilters32.h"
#include "Win32Support.h"

namespace halvik::testing {

// The colours of a bitmap, row by row, without the fourth byte, which carries no colour.
inline std::vector<uint32_t> Colours(const TABitmap& B) {
  std::vector<uint32_t> out;
  for (int y = 0; y < B.Height(); ++y) {
    const auto* row = static_cast<const uint32_t*>(B.ScanLine(y));
    for (int x = 0; x < B.Width(); ++x) out.push_back(row[x] & 0xFFFFFF);
  }
  return out;
}

// One tick, held to the filters applied to the screen as GDI copies it where Windows has the
// form, counted from Origin, the corner of the program's screen in Windows' coordinates as the
// test knows it. A shown form is under Wine in its own copy, so its picture holds little; the
// check is exact all the same, and the pictures a read one pixel off would give differ from it.
// A hidden form's picture is of what lies there, with many colours; a shown one must show it.
inline void ExpectTheTickReadsTheScreenBehindTheForm(TPoint Origin) {
  const HWND form = win32::Native(Form1->Handle());
  const TRect at = WindowRect(form);
  const int x = at.Left - Origin.X, y = at.Top + CaptionOffset - Origin.Y;
  EXPECT_EQ(Form1->Left(), at.Left - Origin.X) << "the form's Left counts from the virtual screen's corner";
  EXPECT_EQ(Form1->Top(), at.Top - Origin.Y) << "the form's Top counts from the virtual screen's corner";
  const int cw = Form1->ClientWidth(), ch = Form1->ClientHeight();
  ASSERT_GT(cw, 0);
  ASSERT_GT(ch, 0);
  // The screen as the tick reads it: the area behind the client with a margin the stretches may
  // reach, where it lies in the screen image; the rest black, which they never read.
  TABitmap screen;
  screen.SetSize(ScreenBitmap->Width(), ScreenBitmap->Height());
  screen.Fill(0, 0, 0);
  const TRect read = Intersect(TRect{x - 3, y - 3, x + cw + 3, y + ch + 3}, TRect{0, 0, screen.Width(), screen.Height()});
  ASSERT_FALSE(IsEmpty(read)) << "the form's area lies outside the screen image";
  const std::vector<uint32_t> copied = ScreenAsGdiCopiesIt(Moved(read, Origin.X, Origin.Y));
  for (int r = 0; r < read.Height(); ++r) {
    auto* row = static_cast<uint32_t*>(screen.ScanLine(read.Top + r));
    for (int c = 0; c < read.Width(); ++c) row[read.Left + c] = copied[size_t(r) * size_t(read.Width()) + size_t(c)];
  }
  Form1->Timer1Timer(nullptr);
  const auto picture = [&](int ReadX, int ReadY) {
    TABitmap work, out;
    work.SetSize(2 * cw, 2 * ch);
    out.SetSize(cw, ch);
    StretchBilinear(work.Width(), work.Height(), screen, ReadX, ReadY, cw, ch, 0, 0, work);
    BoxBlur(work, 1);
    StretchBilinear(cw, ch, work, 0, 0, work.Width(), work.Height(), 0, 0, out);
    return Colours(out);
  };
  const std::vector<uint32_t> want = picture(x, y), got = Colours(*OutputBitmap);
  EXPECT_TRUE(got == want) << "the picture is not the screen behind the form at " << at.Left << "," << at.Top;
  EXPECT_FALSE(picture(x + 1, y) == want) << "a read one pixel right would go unseen";
  EXPECT_FALSE(picture(x, y + 1) == want) << "a read one pixel lower would go unseen";
  if (!IsWindowVisible(form)) {
    EXPECT_GT(std::set<uint32_t>(want.begin(), want.end()).size(), 1000u) << "no picture of what lies there";
    return;
  }
  // The form shows it, but for its key's grey.
  Settle(5);
  POINT client{0, 0};
  ClientToScreen(form, &client);
  const std::vector<uint32_t> on_screen = ScreenAsGdiCopiesIt(Bounds(int(client.x), int(client.y), cw, ch));
  size_t differ = 0;
  for (size_t i = 0; i < got.size() && i < on_screen.size(); ++i) differ += got[i] != 0x808080 && got[i] != on_screen[i];
  EXPECT_EQ(differ, 0u) << "pixels of the form's client area that do not show its picture";
}

}  // namespace halvik::testing
