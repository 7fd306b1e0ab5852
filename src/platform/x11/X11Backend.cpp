// The back end itself: the display, the screen, the application's title, the exception
// display, and which windows are the program's. Windows are in X11Window.cpp and
// X11WindowState.cpp, the contexts in X11DeviceContexts.cpp, the loop in X11EventLoop.cpp.
#include "platform/x11/X11Backend.h"

#include <X11/Xatom.h>
#include <X11/extensions/shape.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/core/Exceptions.h"
#include "platform/x11/ScreenCopy.h"
#include "platform/x11/X11Private.h"
#include "platform/x11/XErrors.h"
#include "platform/x11/XProperty.h"

namespace halvik::x11 {
namespace {

// XWayland names itself by an extension of its own (older ones only in the vendor string).
bool IsXWayland(Display* D) {
  int opcode, event, error;
  if (XQueryExtension(D, "XWAYLAND", &opcode, &event, &error)) return true;
  const std::string vendor = ServerVendor(D) ? ServerVendor(D) : "";
  return vendor.find("XWayland") != std::string::npos || vendor.find("Xwayland") != std::string::npos;
}

}  // namespace

TX11Backend::TX11Backend(const char* DisplayName) {
  InstallErrorHandler();
  dpy_ = XOpenDisplay(DisplayName);
  if (!dpy_) {
    const char* name = DisplayName ? DisplayName : std::getenv("DISPLAY");
    throw EOutOfResources(std::string("Cannot open the X display \"") + (name ? name : "") + "\"");
  }
  screen_ = DefaultScreen(dpy_);
  root_ = RootWindow(dpy_, screen_);
  atoms_ = std::make_unique<TAtoms>(dpy_);
  if (DefaultVisual(dpy_, screen_)->c_class != TrueColor) {
    XCloseDisplay(dpy_);
    throw EOutOfResources("The X screen's default visual is not TrueColor");
  }
  // Before any window of ours exists, so that the screen copy can leave them out.
  const char* full = std::getenv("HALVIK_FULL_SCREEN_COPY");
  full_screen_copy_ = full != nullptr && std::string(full) == "1";
  screen_copy_ = std::make_unique<TScreenCopy>(
      DisplayString(dpy_), TOwnWindows{[this](Window W) { return IsOwnTopLevel(W); }, kResClass},
      full_screen_copy_);
  int event, error;
  if (!XShapeQueryExtension(dpy_, &event, &error))
    std::fprintf(stderr, "halvik: the X server lacks SHAPE; the window's colour key is not shown\n");
  if (IsXWayland(dpy_))
    std::fprintf(stderr,
                 "halvik: this X server is XWayland: the windows of Wayland programs are not visible to X "
                 "clients, so the picture shows only X programs and the desktop background\n");
}

TX11Backend::~TX11Backend() {
  while (!windows_.empty()) DestroyFormWindow(windows_.begin()->first);
  screen_copy_.reset();
  XCloseDisplay(dpy_);
}

TX11Backend::TWin* TX11Backend::Find(TWindowId Id) const {
  auto it = windows_.find(Id);
  return it == windows_.end() ? nullptr : it->second.get();
}

TX11Backend::TWin* TX11Backend::FindByX(Window W) const {
  for (const auto& [id, w] : windows_)
    if (w->Client == W) return w.get();
  return nullptr;
}

Window TX11Backend::ClientWindow(TWindowId Id) const {
  const TWin* w = Find(Id);
  return w ? w->Client : 0;
}

bool TX11Backend::IsOwnTopLevel(Window W) const {
  for (const auto& [id, w] : windows_)
    if (w->Client == W || w->Frame == W) return true;
  return false;
}

bool TX11Backend::WindowManagerRunning() { return XGetSelectionOwner(dpy_, atoms_->WmSelection) != None; }

bool TX11Backend::Supported(Atom A) {
  const std::vector<long> atoms = ReadLongs(dpy_, root_, atoms_->NetSupported, XA_ATOM);
  return std::find(atoms.begin(), atoms.end(), long(A)) != atoms.end();
}

int TX11Backend::ScreenWidth() { return DisplayWidth(dpy_, screen_); }
int TX11Backend::ScreenHeight() { return DisplayHeight(dpy_, screen_); }

void TX11Backend::SetApplicationTitle(const std::string& Title) {
  title_ = Title;
  // The taskbar entry of a window is its icon name.
  for (const auto& [id, w] : windows_) {
    XChangeProperty(dpy_, w->Client, XA_WM_ICON_NAME, IsAscii(Title) ? XA_STRING : atoms_->Utf8String, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(Title.data()), int(Title.size()));
    XChangeProperty(dpy_, w->Client, atoms_->NetWmIconName, atoms_->Utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(Title.data()), int(Title.size()));
  }
}

void TX11Backend::ShowException(const std::string& Message) { std::cerr << "halvik: " << Message << std::endl; }
}  // namespace halvik::x11
