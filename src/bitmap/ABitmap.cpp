#include "bitmap/ABitmap.h"

#include "platform/shared/StageClock.h"

namespace halvik {

TABitmap::TABitmap() { SetPixelFormat(TPixelFormat::pf32bit); }

TABitmap::~TABitmap() = default;

void TABitmap::Assign(TPersistent* Source) {
  TBitmap::Assign(Source);
  ForcePixelFormat();
}

void TABitmap::LoadFromFile(const std::string& FileName) {
  TBitmap::LoadFromFile(FileName);
  ForcePixelFormat();
}

void TABitmap::LoadFromStream(TStream& Stream) {
  TBitmap::LoadFromStream(Stream);
  ForcePixelFormat();
}

void TABitmap::ForcePixelFormat() { SetPixelFormat(TPixelFormat::pf32bit); }

bool TABitmap::IsValid() const { return Width() > 0; }

void TABitmap::Fill(uint8_t Blue, uint8_t Green, uint8_t Red) {
  HALVIK_STAGE(TStage::Fill);
  if (!IsValid()) return;
  FillAll(uint32_t(Blue) | uint32_t(Green) << 8 | uint32_t(Red) << 16);
}

}  // namespace halvik
