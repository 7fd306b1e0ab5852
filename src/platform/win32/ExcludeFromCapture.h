// Keeps a window out of screen copies where Windows can (Windows 10 2004 and later): on a
// composited desktop a screen BitBlt includes layered windows, and the window would blur its
// own picture. Windows is reported to drop the setting when a window is minimized and restored
// and when the computer sleeps, so the back end sets it again each time the form is shown and
// when the system resumes.
#pragma once

#include "platform/win32/Win32Api.h"

namespace halvik::win32 {

// Sets the window's display affinity to WDA_EXCLUDEFROMCAPTURE. True when Windows took it;
// false where the system lacks the call or the value (then the window shows in its own copy)
// or refused it, which goes to the debugger's output, since the program shows no errors of its
// own.
bool ExcludeFromCapture(HWND Window);

// The call that sets a display affinity: user32's SetWindowDisplayAffinity, or a stand-in that
// a test puts in its place to see the calls. Returns the one it replaces; nullptr goes back to
// user32's.
using TSetWindowDisplayAffinity = BOOL(WINAPI*)(HWND, DWORD);
TSetWindowDisplayAffinity ReplaceSetWindowDisplayAffinity(TSetWindowDisplayAffinity Replacement);

}  // namespace halvik::win32
