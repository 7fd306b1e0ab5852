// The reference composition: every call asks the server for the window tree and each
// window's state and paints the whole screen again, the root background first and then every
// other viewable top-level window, bottom to top, each clipped to its shape. Slow, and simple
// enough to be right: the kept composition is held equal to it.
#pragma once

#include "platform/x11/Composition.h"

namespace halvik::x11 {

class TFullComposition : public TComposition {
 public:
  TFullComposition(const TCanvas& Canvas, TRootBackground& Background, TOwnWindows Own)
      : canvas_(Canvas), background_(Background), own_(std::move(Own)) {}
  // Paints the whole screen at once.
  void Collect(std::vector<XRectangle>& Changed) override;

 private:
  TCanvas canvas_;
  TRootBackground& background_;
  TOwnWindows own_;
};

}  // namespace halvik::x11
