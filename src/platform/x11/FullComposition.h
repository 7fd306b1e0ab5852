// The reference composition: every call asks the server for the window tree and each
// window's state and paints the whole screen again, the root background first and then every
// other viewable top-level window the screen shows, bottom to top, each clipped to its shape.
// Slow, and simple enough to be right: the kept composition is held equal to it. All it keeps
// is which windows were drawn into since their map, from the events of the root's children.
#pragma once

#include "platform/x11/Composition.h"
#include "platform/x11/DrawnWindows.h"

namespace halvik::x11 {

class TFullComposition : public TComposition {
 public:
  // Call on a connection of the composition's own: it takes that connection's events.
  TFullComposition(const TCanvas& Canvas, TRootBackground& Background, TOwnWindows Own);
  // Paints the whole screen at once.
  void Collect(std::vector<XRectangle>& Changed) override;

 private:
  TCanvas canvas_;
  TRootBackground& background_;
  TOwnWindows own_;
  TDrawnWindows drawn_;
};

}  // namespace halvik::x11
